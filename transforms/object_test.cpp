/*
 * Tests the checked cast and the constructors of the object model. A cast that may abort runs in a
 * forked child whose standard output and error go to temporary files, so the parent can check the
 * exit status, that nothing reached standard output, and the exact fatal message, rebuilt from the
 * line recorded beside each cast. The cases cover wavelet, 2D wavelet and separable objects cast
 * to their own classes, to their ancestors, to unrelated classes, and a null object; further tests
 * check the fields each constructor sets and where the magic words sit.
 */
#include "transforms/object.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "transforms/object_impl.h"
#include "transforms/separable2D.h"
#include "transforms/wavelet.h"
#include "transforms/wavelet2D.h"

namespace {

// What a child process did: its exit status or signal, and everything it
// wrote to standard output and standard error.
struct Outcome {
  int status;
  std::string out, err;
};

std::string read_all(FILE* f) {
  std::string s;
  // The child's writes went through a duplicated descriptor and moved the shared file offset to
  // the end, so reading needs a rewind first.
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) s += char(c);
  return s;
}

Outcome run_in_child(const std::function<void()>& body) {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  // Flushing every stream before the fork keeps output buffered in the parent from being written a
  // second time by the child.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    body();
    // _exit does not flush stdio, so the flush comes first; _exit also skips the test framework's
    // exit handlers in the child.
    fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o{status, read_all(out), read_all(err)};
  fclose(out);
  fclose(err);
  return o;
}

// Same format as the check's message; the default unit is this file's name, as QEL_CAST here
// expands __FILE__, and the child prints the same %p text because fork keeps addresses.
std::string fatal_message(int line, const void* object, const char* class_name, const char* unit = __FILE__) {
  char text[512];
  snprintf(text, sizeof text, "*** fatal error ***:%s:%d: object %p is not of type %s\n", unit, line, object,
           class_name);
  return text;
}

using Cast = void (*)(void*);
struct CastCase {
  const char* name;
  Cast cast;
  int line;
};
// Each cast on its own line, so that the line it reports is known.
const CastCase kObject = {"qel_object_t", [](void* o) { QEL_CAST(qel_object_t, o); }, __LINE__};
const CastCase kTransform = {"qel_transform_t", [](void* o) { QEL_CAST(qel_transform_t, o); }, __LINE__};
const CastCase kTransform2D = {"qel_transform2D_t", [](void* o) { QEL_CAST(qel_transform2D_t, o); }, __LINE__};
const CastCase kWavelet = {"qel_wavelet_t", [](void* o) { QEL_CAST(qel_wavelet_t, o); }, __LINE__};
const CastCase kWavelet2D = {"qel_wavelet2D_t", [](void* o) { QEL_CAST(qel_wavelet2D_t, o); }, __LINE__};
const CastCase kSeparable2D = {"qel_separable2D_t", [](void* o) { QEL_CAST(qel_separable2D_t, o); }, __LINE__};

// A passing cast must exit with status 0 and write nothing; a failing one must end by SIGABRT with
// exactly the expected message on standard error.
void expect_cast(void* object, const CastCase& c, bool passes, const char* what) {
  Outcome o = run_in_child([&] { c.cast(object); });
  EXPECT_EQ(o.out, "") << what << " as " << c.name;
  if (passes) {
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << what << " as " << c.name;
    EXPECT_EQ(o.err, "") << what << " as " << c.name;
  } else {
    EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGABRT) << what << " as " << c.name;
    EXPECT_EQ(o.err, fatal_message(c.line, object, c.name)) << what << " as " << c.name;
  }
}

TEST(ObjectDeathTest, CheckedCastsPassAndFailByTag) {
  qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_97, 2);
  qel_wavelet2D_t* w2 = qel_wavelet2D_new(qel_wavelet_lifting_97, 2);
  qel_separable2D_t* sep = qel_separable2D_t_instanciate(malloc(sizeof(qel_separable2D_t)), 0, &w->base);
  EXPECT_EQ(w2->base.base.type, qel_wavelet2D_t_tag);
  struct Case {
    void* object;
    const char* what;
    const CastCase* cast;
    bool passes;
  } cases[] = {
      {w2, "wavelet2D", &kObject, true},      {w2, "wavelet2D", &kTransform2D, true},
      {w2, "wavelet2D", &kWavelet2D, true},   {w2, "wavelet2D", &kTransform, false},
      {w2, "wavelet2D", &kSeparable2D, false}, {w, "wavelet", &kTransform, true},
      {w, "wavelet", &kWavelet, true},         {w, "wavelet", &kTransform2D, false},
      {sep, "separable2D", &kSeparable2D, true}, {sep, "separable2D", &kTransform2D, true},
      {sep, "separable2D", &kWavelet2D, false}, {nullptr, "null", &kObject, false},
  };
  for (const Case& c : cases) expect_cast(c.object, *c.cast, c.passes, c.what);
  // The separable object does not own the wavelet, so it is deleted first.
  sep->base.base.destructor(sep);
  w2->base.base.destructor(w2);
  w->base.base.destructor(w);
}

TEST(ObjectDeathTest, FailedCastMessageAndAbort) {
  qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_53, 1);
  // clang-format off
  Outcome o = run_in_child([&] { QEL_CAST(qel_transform2D_t, w); }); const int line = __LINE__;
  // clang-format on
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGABRT);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, fatal_message(line, w, "qel_transform2D_t"));
  w->base.base.destructor(w);
}

TEST(ObjectDeathTest, FailedCastNamesTheGivenUnit) {
  qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_53, 1);
  // A passing cast returns the same address, the interface part being at the start of the object.
  EXPECT_EQ(QEL_CAST_IN("subband_demo", qel_transform_t, w), &w->base);
  // clang-format off
  Outcome o = run_in_child([&] { QEL_CAST_IN("subband_demo", qel_wavelet2D_t, w); }); const int line = __LINE__;
  // clang-format on
  EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGABRT);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, fatal_message(line, w, "qel_wavelet2D_t", "subband_demo"));
  w->base.base.destructor(w);
}

TEST(ObjectTest, BareObjectIsReleasedByFree) {
  // The root constructor sets the destructor slot to free, so deleting frees the malloc block.
  qel_object_t* o = qel_object_t_instanciate(malloc(sizeof(qel_object_t)));
  EXPECT_EQ(o->type, qel_object_t_tag);
  EXPECT_EQ(o->magic, qel_object_t_tag);
  EXPECT_EQ(o->destructor, &free);
  EXPECT_EQ(QEL_CAST(qel_object_t, o), o);
  __qel_object_delete(o);
}

TEST(ObjectTest, InterfaceConstructorsLeaveTheSlotsToTheClass) {
  // calloc zero-fills the block, so slots the interface constructors leave untouched read as null.
  qel_transform_t* t = qel_transform_t_instanciate(calloc(1, sizeof(qel_transform_t)));
  EXPECT_EQ(t->base.type, qel_transform_t_tag);
  // The interface constructor overwrites type but keeps the root's own magic word.
  EXPECT_EQ(t->base.magic, qel_object_t_tag);
  EXPECT_EQ(t->magic, qel_transform_t_tag);
  EXPECT_EQ(t->transform, nullptr);
  qel_transform2D_t* t2 = qel_transform2D_t_instanciate(calloc(1, sizeof(qel_transform2D_t)));
  EXPECT_EQ(t2->base.type, qel_transform2D_t_tag);
  EXPECT_EQ(t2->magic, qel_transform2D_t_tag);
  EXPECT_EQ(t2->set_size, nullptr);
  __qel_object_delete(t);
  __qel_object_delete(t2);
}

TEST(ObjectTest, MagicWordsSitAtTheirFieldPositions) {
  // Fields are one word each: the root's magic is field 2, an interface's
  // field 4, a concrete transform's field 10.
  const size_t word = sizeof(void*);
  EXPECT_EQ(offsetof(qel_object_t, magic), 4u);
  EXPECT_EQ(offsetof(qel_transform_t, magic), 2 * word);
  EXPECT_EQ(offsetof(qel_transform2D_t, magic), 2 * word);
  // Each concrete class adds its magic right after its interface record, so the offsets agree and
  // equal the size of qel_transform_t.
  EXPECT_EQ(offsetof(qel_wavelet_t, magic), offsetof(qel_wavelet2D_t, magic));
  EXPECT_EQ(offsetof(qel_wavelet_t, magic), offsetof(qel_separable2D_t, magic));
  EXPECT_EQ(offsetof(qel_wavelet_t, magic), sizeof(qel_transform_t));
}

}  // namespace
