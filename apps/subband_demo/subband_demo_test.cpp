// Runs build/subband_demo in a scratch folder on the sample files and checks
// its report, its exit status and the six files it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/file_testing.h"
#include "qel.h"

namespace {

namespace fs = std::filesystem;
using qel::testing::quote;
using qel::testing::read_file;
using qel::testing::warning;
using qel::testing::write_file;

// The six files a run can write. outputs_present reports them in this order, so every expected
// "written" list below must follow it too (wavelet.wav before out.wav).
const char* const kOutputs[] = {"wavelet.wav",   "out.wav",     "wavelet_separable.pgm",
                                "separable.pgm", "wavelet.pgm", "out.pgm"};

// Expected stdout for the 512x512 sample picture. It comes after the sound report when the picture
// is read.
const std::string kImageReport =
    "PGM 512x512\n"
    "file name = test.pgm\npnm type = 5\n512x512 -> maxval=255\ncomments=\n"
    "height(m) = 512\tmaxheight(m) = 512\nwidth(m) = 512\tmaxwidth(m) = 512\n";

// The "not a sound" case expects this with every field zero, so the demo prints the report even
// when the sound could not be read.
std::string sound_report(int channels, int rate, int depth, int length) {
  return "file name = test.wav\nchannels = " + std::to_string(channels) +
         "\nsampling rate = " + std::to_string(rate) + "\ndepth = " + std::to_string(depth) +
         "\nlength = " + std::to_string(length) + " samples/channel\n";
}

// Falls back to the parent folder when QEL_SOURCE_DIR is unset, as run_demo does for
// QEL_BINARY_DIR.
std::string source_file(const std::string& name) {
  const char* root = std::getenv("QEL_SOURCE_DIR");
  return std::string(root ? root : "..") + "/" + name;
}

struct DemoRun {
  int status;
  std::string out, err;
};

class SubbandDemo : public qel::testing::ScratchDir {
 protected:
  void use_sample(const std::string& sample, const std::string& as) {
    // std::filesystem::copy_file with default options throws if the target exists, so the looping
    // tests remove test.wav and test.pgm before copying again.
    fs::copy_file(source_file("data/" + sample), dir_ / as);
  }

  // `launcher` goes in front of the program on its command line.
  DemoRun run_demo(const std::string& launcher = "") {
    const char* build = std::getenv("QEL_BINARY_DIR");
    std::string program = std::string(build ? build : "..") + "/subband_demo";
    // The launcher is pasted in unquoted, so it must end with a space, as both launchers here do.
    // The demo's output goes to files in the scratch folder and is read back afterwards.
    std::string command = "cd " + quote(dir_.string()) + " && " + launcher + quote(program) +
                          " > stdout.txt 2> stderr.txt";
    int rc = std::system(command.c_str());
    // A run that did not exit normally, such as one killed by a signal, gets status -1, so it
    // never matches an expected 0 or 1.
    DemoRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(path("stdout.txt")),
          read_file(path("stderr.txt"))};
    return r;
  }

  std::vector<std::string> outputs_present() {
    std::vector<std::string> present;
    for (const char* name : kOutputs)
      if (fs::is_regular_file(dir_ / name)) present.push_back(name);
    return present;
  }

  mat read_wav(const std::string& name) { return mat_wav_read(path(name).c_str()); }
  mat read_pgm(const std::string& name) { return mat_pgm_read(path(name).c_str()); }
};

// Size mismatches are reported without stopping, and the loops then compare only the overlapping
// part. Empty matrices give 0.
double max_difference(const mat a, const mat b) {
  EXPECT_EQ(mat_height(a), mat_height(b));
  EXPECT_EQ(mat_width(a), mat_width(b));
  double d = 0;
  for (int i = 0; i < mat_height(a) && i < mat_height(b); i++)
    for (int j = 0; j < mat_width(a) && j < mat_width(b); j++)
      d = std::fmax(d, std::fabs(a[i][j] - b[i][j]));
  return d;
}

TEST_F(SubbandDemo, FullRunOnTheSamples) {
  use_sample("test.wav", "test.wav");
  use_sample("test.pgm", "test.pgm");
  DemoRun r = run_demo();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, sound_report(1, 16000, 16, 40799) + kImageReport);
  // A full run writes every name in kOutputs.
  EXPECT_EQ(outputs_present().size(), 6u);

  // The sound comes back sample for sample; the coefficients are the packed
  // 4-level 5/3 transform divided by 32, rounded by the writer.
  mat input = read_wav("test.wav");
  mat out = read_wav("out.wav");
  mat coefficients = read_wav("wavelet.wav");
  EXPECT_EQ(max_difference(out, input), 0.0);
  vec d = qel_dwt(input[0], qel_wavelet_lifting_53, 4);
  ASSERT_EQ(vec_length(d), mat_width(coefficients));
  // wavelet.wav holds each coefficient divided by 32 and rounded, so it must be within 0.5 of d[t]
  // / 32. For example, d[t] = 100 gives 3.125, stored as 3.
  for (int t = 0; t < vec_length(d); t++) ASSERT_LE(std::fabs(coefficients[0][t] - d[t] / 32), 0.5);
  vec_delete(d);

  // Both reconstructions give the picture back exactly.
  mat image = read_pgm("test.pgm");
  mat separable = read_pgm("separable.pgm");
  mat rebuilt = read_pgm("out.pgm");
  EXPECT_EQ(max_difference(separable, image), 0.0);
  EXPECT_EQ(max_difference(rebuilt, image), 0.0);

  // The coefficient pictures: offset by 128, clipped, rounded by the writer.
  mat pyramid = qel_dwt2D(image, qel_wavelet_lifting_97, 5);
  mat shown = read_pgm("wavelet.pgm");
  for (int i = 0; i < 512; i++)
    for (int j = 0; j < 512; j++)
      ASSERT_LE(std::fabs(shown[i][j] - std::fmin(255, std::fmax(0, pyramid[i][j] + 128))), 0.5);
  mat separable_shown = read_pgm("wavelet_separable.pgm");
  // Only the size of the separable coefficient picture is checked, not its values.
  EXPECT_EQ(mat_height(separable_shown), 512);
  EXPECT_EQ(mat_width(separable_shown), 512);

  // Every matrix read or built above is released here.
  for (mat m : {input, out, coefficients, image, separable, rebuilt, pyramid, shown,
                separable_shown})
    mat_delete(m);
}

TEST_F(SubbandDemo, StereoSoundKeepsItsSecondChannel) {
  use_sample("test_stereo.wav", "test.wav");
  use_sample("test.pgm", "test.pgm");
  DemoRun r = run_demo();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, sound_report(2, 8000, 16, 4000) + kImageReport);
  mat input = read_wav("test.wav");
  mat out = read_wav("out.wav");
  mat coefficients = read_wav("wavelet.wav");
  EXPECT_EQ(max_difference(out, input), 0.0);
  ASSERT_EQ(mat_height(coefficients), 2);
  // Only the first channel is transformed; the second is written to wavelet.wav as it was read.
  EXPECT_TRUE(vec_eq(coefficients[1], input[1]));
  EXPECT_FALSE(vec_eq(coefficients[0], input[0]));
  for (mat m : {input, out, coefficients}) mat_delete(m);
}

TEST_F(SubbandDemo, InputsThatCannotBeUsedStopWithStatusOne) {
  const std::string report = sound_report(1, 16000, 16, 40799);
  struct Case {
    // wav and pgm name a sample in data/, are "" for no file, or hold "=" followed by the exact
    // bytes to write.
    std::string name, wav, pgm;  // sample to copy, "" for none, or "=bytes"
    std::string out, err;
    std::vector<std::string> written;
  };
  // In "no image" and the bad-image cases the two sound files are already written, so the sound is
  // fully processed before the picture is opened. A bad sound leaves nothing written.
  const Case cases[] = {
      {"no sound", "", "test.pgm", "Unable to open file test.wav\n",
       "unable to open file test.wav\n", {}},
      {"no image", "test.wav", "", report + "Unable to open file test.pgm\n",
       "unable to open file test.pgm\n", {"wavelet.wav", "out.wav"}},
      {"not an image", "test.wav", "=P7\n1 1\n255\n", report,
       warning("Unknown pnm type") + "unable to read an image from test.pgm\n",
       {"wavelet.wav", "out.wav"}},
      // One pixel per row, 8 MB: its matrix would take 640 MB.
      {"a tall image", "test.wav", "=P5\n1 8000000\n255\n" + std::string(8000000, '\x80'), report,
       warning("Image too tall for its file: 1x8000000 pixels take 640000000 bytes in memory\n") +
           "unable to read an image from test.pgm\n",
       {"wavelet.wav", "out.wav"}},
      {"not a sound", "=RIFX and more", "test.pgm", sound_report(0, 0, 0, 0),
       warning("Invalid format file: not a wav file\n") +
           warning("Invalid format file: not a wav file\n") +
           "unable to read a sound from test.wav\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files so that outputs_present counts only what this run wrote.
    for (const char* name : kOutputs) fs::remove(dir_ / name);
    fs::remove(dir_ / "test.wav");
    fs::remove(dir_ / "test.pgm");
    // Each pair names what to supply and the file name the demo reads it as.
    for (auto [given, as] : {std::pair{c.wav, "test.wav"}, std::pair{c.pgm, "test.pgm"}}) {
      if (given.empty()) continue;
      if (given[0] == '=') write_file(path(as), given.substr(1));
      else use_sample(given, as);
    }
    DemoRun r = run_demo();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Compares the whole list, so both the names and their kOutputs order must match.
    EXPECT_EQ(outputs_present(), c.written);
  }
}

// A refused run releases what it created before it ends: checked with
// valgrind in the plain build, and in the sanitizer build with LeakSanitizer
// told not to count what main's frame still points at.
TEST_F(SubbandDemo, RefusalsReleaseWhatTheRunCreated) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string launcher = "LSAN_OPTIONS=use_stacks=0:use_registers=0 ";
#else
  // Without valgrind the leak check cannot run in the plain build, so the test is skipped.
  if (std::system("command -v valgrind > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "valgrind is not installed (Debian: valgrind)";
  // With --error-exitcode=99 any leak reported under the listed kinds changes the status to 99,
  // which fails the status check as well as the "lost" search.
  const std::string launcher =
      "valgrind -q --leak-check=full --show-leak-kinds=all "
      "--errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 ";
#endif
  struct Case {
    std::string wav, pgm, blocked;  // "=bytes" for a file of those bytes
  };
  const Case cases[] = {
      {"=RIFX and more", "test.pgm", ""},
      {"test.wav", "=P7\n1 1\n255\n", ""},
      {"test.wav", "", ""},
      {"test.wav", "test.pgm", "wavelet.wav"},
      {"test.wav", "test.pgm", "out.wav"},
      {"test.wav", "test.pgm", "wavelet_separable.pgm"},
      {"test.wav", "test.pgm", "separable.pgm"},
      {"test.wav", "test.pgm", "wavelet.pgm"},
      {"test.wav", "test.pgm", "out.pgm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wav.substr(0, 5) + " " + c.pgm.substr(0, 3) + " " + c.blocked);
    // remove_all, because a blocked output from the previous case is a directory.
    for (const char* name : kOutputs) fs::remove_all(dir_ / name);
    fs::remove(dir_ / "test.wav");
    fs::remove(dir_ / "test.pgm");
    for (auto [given, as] : {std::pair{c.wav, "test.wav"}, std::pair{c.pgm, "test.pgm"}}) {
      if (given.empty()) continue;
      if (given[0] == '=') write_file(path(as), given.substr(1));
      else use_sample(given, as);
    }
    // A directory under an output's name makes opening it fail. Each blocked name stops the run at
    // that write, after the outputs before it in kOutputs were written.
    if (!c.blocked.empty()) fs::create_directory(dir_ / c.blocked);
    DemoRun r = run_demo(launcher);
    EXPECT_EQ(r.status, 1);
    // Sanitizer leak reports name LeakSanitizer, and valgrind's summaries use "lost", so either
    // tool's report fails the case and is printed.
    EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("lost"), std::string::npos) << r.err;
  }
}

TEST_F(SubbandDemo, OutputThatCannotBeWrittenStopsWithStatusOne) {
  use_sample("test_stereo.wav", "test.wav");
  use_sample("test.pgm", "test.pgm");
  for (const char* blocked : {"out.wav", "wavelet.pgm"}) {
    SCOPED_TRACE(blocked);
    fs::create_directory(dir_ / blocked);
    DemoRun r = run_demo();
    EXPECT_EQ(r.status, 1);
    // stdout also holds the sound and image reports, so only the presence of the message is
    // checked; stderr must match exactly.
    EXPECT_NE(r.out.find(std::string("Unable to open file ") + blocked + "\n"), std::string::npos);
    EXPECT_EQ(r.err, std::string("unable to write file ") + blocked + "\n");
    // Removes the empty directory so the next name is the only one blocked.
    fs::remove(dir_ / blocked);
  }
}

}  // namespace
