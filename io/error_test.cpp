#include "io/error.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "containers/memory_impl.h"
#include "qel.h"
#include "io/file_testing.h"

namespace {

// The message of the qel::error that `call` throws, or "" if it throws none.
template <class F>
std::string thrown(F call) {
  try {
    call();
  } catch (const qel::error& e) {
    return e.what();
  }
  return "";
}

// The error handler in place, read without changing it.
qel_error_handler_t current_handler() {
  qel_error_handler_t handler = qel_set_error_handler(nullptr);
  qel_set_error_handler(handler);
  return handler;
}

void exit_with_seven(const char*) { std::exit(7); }

TEST(ThrowingErrors, ErrorThrowsTheFormattedMessageInsideTheScope) {
  {
    qel::throwing_errors scope;
    EXPECT_EQ(thrown([] { qel_error("bad %d %s\n", 7, "input"); }), "bad 7 input\n");
    // qel::error is a std::runtime_error, so a generic handler catches it.
    EXPECT_THROW(qel_error("again"), std::runtime_error);
  }
  EXPECT_EQ(current_handler(), nullptr);
}

// Scopes nest; the handler before the outermost one comes back at the end.
TEST(ThrowingErrors, NestedScopesRestoreTheOuterHandler) {
  qel_set_error_handler(exit_with_seven);
  {
    qel::throwing_errors outer;
    {
      qel::throwing_errors inner;
      EXPECT_EQ(thrown([] { qel_error("inner"); }), "inner");
    }
    EXPECT_EQ(thrown([] { qel_error("outer"); }), "outer");
  }
  EXPECT_EQ(qel_set_error_handler(nullptr), &exit_with_seven);
}

// Scopes on two threads close out of order: the one still open keeps
// throwing, and the last to close restores the default.
TEST(ThrowingErrors, ScopesOnSeveralThreadsCloseInAnyOrder) {
  std::binary_semaphore second_open(0), first_closed(0);
  std::string caught;
  std::thread other;
  {
    qel::throwing_errors first;
    other = std::thread([&] {
      qel::throwing_errors second;
      second_open.release();
      first_closed.acquire();
      caught = thrown([] { qel_error("second"); });
    });
    second_open.acquire();
  }
  first_closed.release();
  other.join();
  EXPECT_EQ(caught, "second");
  EXPECT_EQ(current_handler(), nullptr);
}

// A thread without a scope keeps the behaviour it had: the default message
// and status 1, or the handler the scopes displaced.
TEST(ThrowingErrorsDeath, ThreadWithoutScopeKeepsItsBehaviour) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qel::throwing_errors scope;
        std::thread([] { qel_error("plain %d", 1); }).join();
      },
      testing::ExitedWithCode(1), "^## QEL Error : io:96 ##  plain 1\n$");
  EXPECT_EXIT(
      {
        qel_set_error_handler(exit_with_seven);
        qel::throwing_errors scope;
        std::thread([] { qel_error("plain"); }).join();
      },
      testing::ExitedWithCode(7), "^$");
}

// ---- A failed call releases what it took ----
//
// Each case runs a call inside a throwing scope, once with an input that the
// call refuses and once for every allocation it makes, that allocation
// failing.  Under LeakSanitizer (the asan preset) nothing may be left
// unreachable afterwards; in every build no file may be left open.

int open_descriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

void expect_nothing_left(const std::string& what) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << what << " leaked";
#else
  (void)what;
#endif
}

// The message of the error that `call` raises inside a throwing scope.
std::string error_of(const std::function<void()>& call) {
  qel::throwing_errors scope;
  return thrown(call);
}

// Makes the first, second, ... allocation of `call` fail until the call
// needs no more than it was given.  Each failure must be reported as out of
// memory, release everything and close every file the call opened.
void fail_each_allocation(const std::string& what, const std::function<void()>& call) {
  const int files = open_descriptors();
  for (long k = 0;; k++) {
    qel::fail_allocation_after(k);
    std::string message = error_of(call);
    qel::fail_allocation_after(-1);
    expect_nothing_left(what + ", allocation " + std::to_string(k) + " failing");
    EXPECT_EQ(open_descriptors(), files) << what << ", allocation " << k << " failing";
    if (message.empty()) break;
    ASSERT_EQ(message.rfind("Out of memory", 0), 0u) << what << ": " << message;
    ASSERT_LT(k, 100000) << what << " never completes";
  }
}

// A refused input: the call raises `message` and leaves nothing behind.
void expect_clean_refusal(const std::string& what, const std::function<void()>& call,
                          const std::string& message) {
  const int files = open_descriptors();
  EXPECT_EQ(error_of(call), message) << what;
  expect_nothing_left(what);
  EXPECT_EQ(open_descriptors(), files) << what;
}

class FailedCalls : public qel::testing::ScratchDir {};

TEST_F(FailedCalls, TextParsing) {
  const char* matrix = "[1 2 3; 4 5 6; 7 8 9; 1 2 3; 4 5 6; 7 8 9; 1 2 3; 4 5 6; 7 8 9; 1 2 3; 4 5 6; 7 8 9]";
  fail_each_allocation("mat_new_string", [&] { mat_delete(mat_new_string(matrix)); });
  fail_each_allocation("cmat_new_string", [] { cmat_delete(cmat_new_string("[1+i 2; 3i 4; 5 6]")); });
  fail_each_allocation("ivec_new_string", [] { ivec_delete(ivec_new_string("[1 2 3 4 5 6 7 8 9 10 11 12]")); });
  fail_each_allocation("qel_read_mat", [&] {
    qel::owner<mat> m(mat_new(2, 2));
    qel_read_mat(matrix, &m.ref());
  });
  expect_clean_refusal("mat_new_string", [] { mat_new_string("[1 2; 3 4; 5x]"); },
                       "Unable to read a double in string 5x]\n");
  expect_clean_refusal("bmat_new_string", [] { bmat_new_string("[1 2; 3 4"); },
                       "Unable to read a matrix of double in string [1 2; 3 4\n");
  expect_clean_refusal("vec_new_string", [] { vec_new_string("[1 2 3"); },
                       "Unable to read a vector of double in string [1 2 3\n");
}

// The file readers and writers, on files the library wrote itself.
TEST_F(FailedCalls, FileReadersAndWriters) {
  const std::string pgm = path("image.pgm"), wav = path("sound.wav"), bits = path("bits");
  const std::string records = path("records");
  qel::owner<mat> image(mat_new_string("[1 2 3; 4 5 6; 7 8 9; 10 11 12]"));
  qel::owner<bvec> some_bits(bvec_new_string("[1 0 1 1 0 0 1 0 1 1]"));
  ASSERT_EQ(mat_pgm_write(pgm.c_str(), image.get()), 1);
  mat_wav_write(wav.c_str(), image.get(), 8000, 16);
  // The bit writer reports on standard output.
  auto write_bits = [&](const std::string& name) {
    testing::internal::CaptureStdout();
    struct EndCapture {
      ~EndCapture() { testing::internal::GetCapturedStdout(); }
    } end_capture;
    bvec_file_write_bits(name.c_str(), some_bits.get());
  };
  write_bits(bits);
  qel::owner<cvec> numbers(cvec_new_string("[1 2i 3]"));
  FILE* f = std::fopen(records.c_str(), "w+b");
  mat_fwrite(f, image.get());
  cvec_fwrite(f, numbers.get());

  fail_each_allocation("mat_pgm_read", [&] { mat_delete(mat_pgm_read(pgm.c_str())); });
  fail_each_allocation("imat_pgm_read", [&] { imat_delete(imat_pgm_read(pgm.c_str())); });
  fail_each_allocation("mat_pgm_write", [&] { mat_pgm_write(path("out.pgm").c_str(), image.get()); });
  fail_each_allocation("mat_wav_read", [&] { mat_delete(mat_wav_read(wav.c_str())); });
  fail_each_allocation("mat_wav_write", [&] { mat_wav_write(path("out.wav").c_str(), image.get(), 8000, 24); });
  fail_each_allocation("bvec_file_read_bits", [&] { bvec_delete(bvec_file_read_bits(bits.c_str(), 0)); });
  fail_each_allocation("bvec_file_write_bits", [&] { write_bits(path("out")); });
  fail_each_allocation("mat_new_fread", [&] {
    std::rewind(f);
    mat_delete(mat_new_fread(f));
  });
  fail_each_allocation("cvec_new_fread", [&] {
    std::rewind(f);
    mat_delete(mat_new_fread(f));
    cvec_delete(cvec_new_fread(f));
  });
  // A pipe is read through a buffer.
  fail_each_allocation("mat_new_fread from a pipe", [&] {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("cat " + records).c_str(), "r"), pclose);
    mat_delete(mat_new_fread(pipe.get()));
  });
  std::fclose(f);

  expect_clean_refusal("bvec_file_read_bits", [&] { bvec_file_read_bits(bits.c_str(), 17); },
                       "Incorrect number of bits read from file " + bits + "\n");
  expect_clean_refusal("bvec_file_read_bits", [&] { bvec_file_read_bits(path("none").c_str(), 0); },
                       "Unable to open file " + path("none") + "\n");
}

// Runs f when the scope ends, also by an exception.
template <class F>
struct at_exit {
  F f;
  ~at_exit() { f(); }
};
template <class F>
at_exit(F) -> at_exit<F>;

// A vector of n complex values 0, 1, 2, ...
qel::owner<cvec> ramp(int n) {
  qel::owner<cvec> x(cvec_new(n));
  for (int i = 0; i < n; i++) x.get()[i] = qel_cplx_make(i, -i);
  return x;
}

TEST_F(FailedCalls, Transforms) {
  qel::owner<cvec> x(ramp(1000)), y(ramp(37)), p(ramp(512));
  qel::owner<vec> r(vec_new_string("[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17]"));
  qel::owner<mat> image(mat_new_string("[1 2 3 4 5 6; 7 8 9 10 11 12; 13 14 15 16 17 18; 1 2 3 4 5 6; 7 8 9 1 2 3]"));
  qel::owner<mat> kernel(mat_new_string("[1 2 1; 2 4 2; 1 2 1]"));
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"qel_dft", [&] { cvec_delete(qel_dft(x.get())); }},
      {"qel_idft", [&] { cvec_delete(qel_idft(y.get())); }},
      {"qel_fft", [&] { cvec_delete(qel_fft(p.get())); }},
      {"qel_fzt", [&] { cvec_delete(qel_fzt(y.get(), qel_cplx_make(0.5, 0.5))); }},
      {"qel_dft_real", [&] { cvec_delete(qel_dft_real(r.get())); }},
      {"cvec_fft_conv", [&] { cvec_delete(cvec_fft_conv(x.get(), y.get())); }},
      {"cvec_fft_autocorr", [&] { cvec_delete(cvec_fft_autocorr(y.get())); }},
      {"mat_filter_fir", [&] { mat_delete(mat_filter_fir(image.get(), kernel.get(), 1, 1)); }},
      {"qel_dwt", [&] { vec_delete(qel_dwt(r.get(), qel_wavelet_lifting_97, 3)); }},
      {"qel_idwt", [&] { vec_delete(qel_idwt(r.get(), qel_wavelet_lifting_53, 2)); }},
      {"qel_dwt2D", [&] { mat_delete(qel_dwt2D(image.get(), qel_wavelet_lifting_97, 2)); }},
      {"qel_idwt2D", [&] { mat_delete(qel_idwt2D(image.get(), qel_wavelet_lifting_53, 2)); }},
      {"qel_wavelet_split",
       [&] {
         vec* bands = qel_wavelet_split(r.get(), 3);
         at_exit release{[&] {
           for (int k = 0; k <= 3; k++) vec_delete(bands[k]);
           std::free(bands);
         }};
         vec_delete(qel_wavelet_merge(bands, 3));
       }},
      {"qel_wavelet2D_split",
       [&] {
         mat* bands = qel_wavelet2D_split(image.get(), 2);
         at_exit release{[&] {
           for (int k = 0; k <= 6; k++) mat_delete(bands[k]);
           std::free(bands);
         }};
         mat_delete(qel_wavelet2D_merge(bands, 2));
       }},
      {"qel_separable2D_t",
       [&] {
         qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_97, 2);
         std::unique_ptr<qel_wavelet_t, void (*)(qel_wavelet_t*)> own_w(w, [](qel_wavelet_t* o) { o->base.base.destructor(o); });
         qel_separable2D_t* s = qel_separable2D_t_instanciate(std::malloc(sizeof(qel_separable2D_t)), 0, &w->base);
         std::unique_ptr<qel_separable2D_t, void (*)(qel_separable2D_t*)> own_s(s, [](qel_separable2D_t* o) { o->base.base.destructor(o); });
         mat c = s->base.transform(s, image.get());
         qel::owner<mat> own_c(c);
         mat_delete(s->base.itransform(s, c));
       }},
  };
  for (const Case& c : cases) fail_each_allocation(c.name, c.call);
}

// An error raised in a helper thread's share of a shared operation (here a
// failed allocation in the rows of a separable transform on four threads)
// throws like one on the caller's thread, reaches the caller, and leaves
// nothing behind.
TEST_F(FailedCalls, ErrorsInAThreadTeamReachTheCaller) {
  qel_set_threads(4);
  at_exit one_thread{[] { qel_set_threads(1); }};
  qel::owner<mat> image(mat_new(1025, 1024));  // large enough for a team
  for (int i = 0; i < 1025; i++)
    for (int j = 0; j < 1024; j++) image.get()[i][j] = double((i * 31 + j * 17) % 97);
  qel_wavelet_t* w = qel_wavelet_new(qel_wavelet_lifting_97, 2);
  std::unique_ptr<qel_wavelet_t, void (*)(qel_wavelet_t*)> own_w(w, [](qel_wavelet_t* o) { o->base.base.destructor(o); });
  qel_separable2D_t* s = qel_separable2D_t_instanciate(std::malloc(sizeof(qel_separable2D_t)), 0, &w->base);
  std::unique_ptr<qel_separable2D_t, void (*)(qel_separable2D_t*)> own_s(s, [](qel_separable2D_t* o) { o->base.base.destructor(o); });
  // Failures spread over the whole call, most of them in helpers' rows.
  for (long k = 0;; k += 97) {
    qel::fail_allocation_after(k);
    std::string message = error_of([&] { mat_delete(s->base.transform(s, image.get())); });
    qel::fail_allocation_after(-1);
    expect_nothing_left("separable transform on four threads, allocation " + std::to_string(k) + " failing");
    if (message.empty()) break;
    ASSERT_EQ(message.rfind("Out of memory", 0), 0u) << message;
    ASSERT_LT(k, 100000) << "the transform never completes";
  }
}

// A transform longer than the padded lengths allow is refused before it
// allocates anything.
TEST_F(FailedCalls, TransformSizeErrors) {
  const int n = (1 << 29) + 1;
  std::string dft, conv;
  {
    qel::owner<cvec> x(cvec_new(n));  // untouched: address space only
    qel::owner<cvec> one(cvec_new_string("[1]"));
    dft = error_of([&] { qel_dft(x.get()); });
    conv = error_of([&] { cvec_fft_conv(x.get(), one.get()); });
  }
  EXPECT_EQ(dft, "qel_fdft: 536870913 values need a padded transform longer than 2^30");
  EXPECT_EQ(conv, "cvec_fft_conv: 536870913 values need a padded transform longer than 2^30");
  // Checked once the 8 GiB input is gone: LeakSanitizer would read all of it.
  expect_nothing_left("the transforms' size errors");
}

// A code in a block of its own; the destructor slot frees it.
qel_convolutional_code_t* new_code(const char* generators, int feedback) {
  qel::owner<imat> g(imat_new_string(generators));
  return qel_convolutional_code_t_instanciate(std::malloc(sizeof(qel_convolutional_code_t)), 0, g.get(), feedback);
}

void delete_code(qel_convolutional_code_t* code) { code->base.destructor(code); }

TEST_F(FailedCalls, ConvolutionalCodesAndDecoders) {
  qel::owner<bvec> bits(bvec_new_string("[1 0 1 1 0 0 1 0 1 1 1 0]"));
  fail_each_allocation("qel_convolutional_code_t", [] { delete_code(new_code("[5 7]", 0)); });
  fail_each_allocation("qel_convolutional_code_t, k = 2", [] { delete_code(new_code("[1 2 3; 4 1 7]", 3)); });
  qel::owner<qel_convolutional_code_t*, delete_code> code(new_code("[91 121]", 0));
  qel::owner<bvec> coded(code.get()->encode(code.get(), bits.get()));
  qel::owner<mat> likelihoods(mat_new(4, bvec_length(bits.get())));
  for (int t = 0; t < bvec_length(bits.get()); t++) {
    int label = 2 * coded.get()[2 * t] + coded.get()[2 * t + 1];
    for (int j = 0; j < 4; j++) likelihoods.get()[j][t] = j == label ? 0.0 : -3.0;
  }
  fail_each_allocation("encode", [&] { bvec_delete(code.get()->encode(code.get(), bits.get())); });
  fail_each_allocation("qel_viterbi_decode", [&] { bvec_delete(qel_viterbi_decode(code.get(), likelihoods.get())); });
  fail_each_allocation("bcjr", [&] {
    qel_convolutional_code_t* c = code.get();
    mat_delete(bcjr(likelihoods.get(), c->next_by_label, c->log_prior, c->log_initial, c->log_final));
  });

  expect_clean_refusal("qel_convolutional_code_t", [] { new_code("[0 0]", 0); },
                       "qel_convolutional_code_t: generator row 0 and the feedback have no set bit");
  expect_clean_refusal("qel_convolutional_code_t", [] { new_code("[1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1]", 0); },
                       "qel_convolutional_code_t: 1 inputs, 25 outputs and a memory of at least 0 bits need "
                       "tables of more than 2^24 entries");
}

TEST_F(FailedCalls, ContainersAndStatistics) {
  qel::owner<vec> v(vec_new_string("[3 1 4 1 5 9 2 6 5 3 5 8 9 7 9 3 2 3 8 4 6 2 6 4 3 3 8 3 2 7 9 5]"));
  qel::owner<vec> w(vec_new_string("[2 7 1 8 2 8 1 8 2 8 4 5 9 0 4 5]"));
  qel::owner<ivec> symbols(ivec_new_string("[0 1 2 1 0 0 2 1 1 0 2 2 1 0 1 1 2 0]"));
  qel::owner<mat> a(mat_new_string("[1 2 3; 4 5 6; 7 8 9; 1 0 1]"));
  qel::owner<mat> markov(mat_new_string("[0.5 0.25 0.25; 0.25 0.5 0.25; 0.25 0.25 0.5]"));
  qel::owner<vec> x(vec_new_string("[-2 -1 0 1 2]"));
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"vec_new_unique", [&] { vec_delete(vec_new_unique(v.get())); }},
      {"vec_new_union", [&] { vec_delete(vec_new_union(v.get(), w.get())); }},
      {"vec_new_intersection", [&] { vec_delete(vec_new_intersection(v.get(), w.get())); }},
      {"vec_sort_index", [&] { ivec_delete(vec_sort_index(v.get())); }},
      {"vec_sort",
       [&] {
         qel::owner<vec> c(vec_clone(v.get()));
         vec_sort(c.get());
       }},
      {"vec_find", [&] { ivec_delete(vec_find(v.get(), 3)); }},
      {"vec_k_max", [&] { vec_delete(vec_k_max(v.get(), 5)); }},
      {"vec_k_min_index", [&] { ivec_delete(vec_k_min_index(v.get(), 7)); }},
      {"vec_to_spvec",
       [&] {
         ivec positions = nullptr;
         vec values = nullptr;
         vec_to_spvec(w.get(), &positions, &values);
         ivec_delete(positions);
         vec_delete(values);
       }},
      {"vec_new_normalize", [&] { vec_delete(vec_new_normalize(v.get(), 2)); }},
      {"mat_new_mul", [&] { mat_delete(mat_new_mul(a.get(), markov.get())); }},
      {"mat_cov", [&] { mat_delete(mat_cov(a.get())); }},
      {"mat_new_transpose", [&] { mat_delete(mat_new_transpose(a.get())); }},
      {"mat_rows_sum", [&] { vec_delete(mat_rows_sum(a.get())); }},
      {"markov_marg_pdf", [&] { vec_delete(markov_marg_pdf(markov.get())); }},
      {"entropy_markov", [&] { entropy_markov(markov.get()); }},
      {"histogram_normalized", [&] { vec_delete(histogram_normalized(3, symbols.get())); }},
      {"histogram_cond", [&] { imat_delete(histogram_cond(3, symbols.get())); }},
      {"source_pdf_GG", [&] { vec_delete(source_pdf_GG(x.get(), 1.0, 2.0)); }},
      {"source_estim_GG_from_histo",
       [&] {
         qel::owner<vec> histogram(vec_new_string("[0.1 0.2 0.4 0.2 0.1]"));
         double alpha = 1, beta = 2;
         source_estim_GG_from_histo(histogram.get(), x.get(), &alpha, &beta);
       }},
      {"ivec_new_perm", [] { ivec_delete(ivec_new_perm(20)); }},
      {"mat_new_randn", [] { mat_delete(mat_new_randn(3, 4)); }},
  };
  for (const Case& c : cases) fail_each_allocation(c.name, c.call);
  expect_clean_refusal("markov_marg_pdf", [&] { markov_marg_pdf(a.get()); },
                       "Numbers of columns and rows don't match, return void vector");
}

// A caller's function that fails through qel_error unwinds through the
// library call that runs it.
double refuse(double x, void*) {
  if (x > 2) qel_error("refused %g", x);
  return x;
}

TEST_F(FailedCalls, CallersFunctionsThatFail) {
  qel::owner<vec> v(vec_new_string("[1 2 3 4]"));
  qel::owner<mat> m(mat_new_string("[1 2; 3 4]"));
  expect_clean_refusal("vec_new_apply_function", [&] { vec_new_apply_function(v.get(), refuse, nullptr); },
                       "refused 3");
  expect_clean_refusal("mat_new_apply_function", [&] { mat_new_apply_function(m.get(), refuse, nullptr); },
                       "refused 3");
  qelf_integrate_romberg_arg_t romberg = {0.0, 4, 5, refuse, nullptr};
  expect_clean_refusal("qelf_integrate_romberg", [&] { qelf_integrate_romberg(4.0, &romberg); }, "refused 3");
}

// A C host's handler that longjmps back past qel_error: whatever the
// message needed is still reachable (at most the last one), never lost.
jmp_buf back_to_test;
[[noreturn]] void jump_back(const char*) { longjmp(back_to_test, 1); }

TEST(ErrorHandlers, LongjmpOutOfAnErrorLosesNoMemory) {
  qel_error_handler_t previous = qel_set_error_handler(jump_back);
  volatile int errors = 0;
  for (int i = 0; i < 3; i++)
    if (!setjmp(back_to_test)) qel_error("a message long enough to need its own buffer, number %d", i);
    else errors = errors + 1;
  qel_set_error_handler(previous);
  EXPECT_EQ(errors, 3);
  expect_nothing_left("a longjmp out of qel_error");
}

}  // namespace
