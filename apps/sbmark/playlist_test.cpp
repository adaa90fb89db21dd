/*
 * Checks the playlist reader, the saved-name formatter, the loader and shuffle through in-memory
 * and temporary-directory inputs. Read passes a string through fmemopen to sb_playlist_read and
 * captures the echo and error streams with open_memstream, so each test compares the exact text.
 * Load runs sb_playlist_load inside a fresh empty directory, so no playlist file can be found, and
 * then restores the working directory. The refusal cases also check where the echo stops, which
 * pins down the order of the checks inside sb_playlist_read.
 */
#include "apps/sbmark/playlist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Reads `text` as a playlist; the echo and the error text are captured.
struct Read {
  int status;
  std::string echo, err;
  sb_playlist pl;

  explicit Read(const std::string& text) {
    // The stream reads text in place, so it is closed before the constructor returns, while text
    // is still alive.
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    char *echo_buf = nullptr, *err_buf = nullptr;
    size_t echo_len = 0, err_len = 0;
    FILE* echo_f = open_memstream(&echo_buf, &echo_len);
    FILE* err_f = open_memstream(&err_buf, &err_len);
    status = sb_playlist_read(in, echo_f, err_f, "list.txt", &pl);
    fclose(in);
    // The memstream buffers and lengths are only final after fclose, so the strings are assigned
    // after all three closes.
    fclose(echo_f);
    fclose(err_f);
    echo.assign(echo_buf, echo_len);
    err.assign(err_buf, err_len);
    free(echo_buf);
    free(err_buf);
  }
};

TEST(Playlist, ReadsAndEchoesEveryField) {
  // The second record has leading spaces and a tab, showing that any white space separates tokens.
  Read r("2 2\nlena.png 5 1 2\n  dir/boats.bmp\t4 3 3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.echo,
            "curve: 2 (1: linear, 2: ^2, 3: sqrt\n"
            "2  images\n"
            "lena.png\n5\n1\n2\n"
            "dir/boats.bmp\n4\n3\n3\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.pl.curve, 2);
  EXPECT_EQ(r.pl.count, 2);
  EXPECT_STREQ(r.pl.images[2].name, "dir/boats.bmp");
  EXPECT_EQ(r.pl.images[2].levels, 4);
  EXPECT_EQ(r.pl.images[2].sb_level, 3);
  EXPECT_EQ(r.pl.images[2].sb_type, 3);
  EXPECT_STREQ(r.pl.images[0].name, "");  // the introduction's entry
  // Entry 0 stays all zero because the reader clears the whole playlist before reading.
  EXPECT_EQ(r.pl.images[0].levels + r.pl.images[0].sb_level + r.pl.images[0].sb_type, 0);
  EXPECT_EQ(r.pl.images[1].a, 0.0);
  EXPECT_EQ(r.pl.images[1].b, 0.0);
}

TEST(Playlist, EmptyPlaylist) {
  Read r("3 0\n");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.echo, "curve: 3 (1: linear, 2: ^2, 3: sqrt\n0  images\n");
}

TEST(Playlist, MissingAndNonNumericFieldsKeepTheirPreviousValue) {
  // A formatted scan leaves a non-numeric token in place: "x" fails the
  // three numbers of the first record and becomes the second name; the
  // second record then runs out of tokens.
  Read r("1 2\na.png x 7");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.echo,
            "curve: 1 (1: linear, 2: ^2, 3: sqrt\n2  images\n"
            "a.png\n0\n0\n0\n"
            "x\n7\n0\n0\n");
  EXPECT_STREQ(r.pl.images[2].name, "x");
}

std::string name_of(size_t n) { return std::string(n, 'n'); }

TEST(Playlist, RefusesWhatDoesNotFit) {
  std::string fifty = "1 50\n";
  for (int i = 0; i < 50; i++) fifty += "im.png 1 1 1\n";
  // Each case holds the input, the echo written before the refusal and the single error line.
  // 4294967297 is beyond int, so it must be reported as out of range rather than wrapping.
  const struct {
    std::string text, echo, err;
  } cases[] = {
      {fifty, "curve: 1 (1: linear, 2: ^2, 3: sqrt\n",
       "sbmark: playlist list.txt: 50 images; from 0 to 49 are supported\n"},
      {"1 -1\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n",
       "sbmark: playlist list.txt: -1 images; from 0 to 49 are supported\n"},
      {"1 two\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n",
       "sbmark: playlist list.txt: malformed playlist: the image count is not a number\n"},
      {"1\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n",
       "sbmark: playlist list.txt: malformed playlist: the image count is not a number\n"},
      {"1 4294967297\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n",
       "sbmark: playlist list.txt: malformed playlist: the image count is out of range\n"},
      {"99999999999 1\n", "", "sbmark: playlist list.txt: the curve type is out of range\n"},
      {"1 1\n" + name_of(256) + " 1 1 1\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n1  images\n",
       "sbmark: playlist list.txt: image 1: name longer than 255 characters\n"},
      // "marked_sb.1.1_" takes 14 of the 255 characters of the saved name.
      {"1 1\n" + name_of(242) + " 1 1 1\n",
       "curve: 1 (1: linear, 2: ^2, 3: sqrt\n1  images\n" + name_of(242) + "\n1\n1\n1\n",
       "sbmark: playlist list.txt: image 1: name too long: the marked image name would exceed "
       "255 characters\n"},
      {"1 1\na.png 1 -2147483649 1\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n1  images\na.png\n1\n",
       "sbmark: playlist list.txt: image 1: number out of range\n"},
      {"1 1\na.png 31 1 1\n", "curve: 1 (1: linear, 2: ^2, 3: sqrt\n1  images\na.png\n31\n1\n1\n",
       "sbmark: playlist list.txt: image 1: 31 wavelet levels; at most 30 are supported\n"},
  };
  for (const auto& c : cases) {
    Read r(c.text);
    // The first 40 characters of the input identify a failing case without printing the whole
    // 50-image text.
    EXPECT_EQ(r.status, -1) << c.text.substr(0, 40);
    EXPECT_EQ(r.echo, c.echo) << c.text.substr(0, 40);
    EXPECT_EQ(r.err, c.err) << c.text.substr(0, 40);
  }
}

// Fewer than one level means none, as it does for the library's wavelet; a
// stored playlist holding such a level still runs.
TEST(Playlist, NegativeLevelsMeanNone) {
  // -2147483648 is INT_MIN. The reader accepts it because its digit loop allows magnitudes up to
  // INT_MAX + 1 and applies the sign afterwards.
  Read r("1 2\na.png -1 1 1\nb.png -2147483648 1 2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.echo, "curve: 1 (1: linear, 2: ^2, 3: sqrt\n2  images\na.png\n-1\n1\n1\n"
                    "b.png\n-2147483648\n1\n2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.pl.images[1].levels, -1);
  EXPECT_EQ(r.pl.images[2].levels, INT_MIN);
}

TEST(Playlist, LongestAcceptedNames) {
  // 49 images whose names just fit the saved-image name at the widest
  // subband numbers.
  std::string text = "1 49\n";
  // A 241-character name plus the 14-character "marked_sb.9.9_" prefix gives 255 characters, the
  // most that fits SB_NAME_SIZE with its terminating zero. The refused case in
  // RefusesWhatDoesNotFit uses 242.
  const std::string name = name_of(255 - 14);
  // 30 is SB_MAX_LEVELS, and the single-digit 9s keep the prefix at 14 characters.
  for (int i = 0; i < 49; i++) text += name + " 30 9 9\n";
  Read r(text);
  ASSERT_EQ(r.status, 0) << r.err;
  char saved[SB_NAME_SIZE];
  // 255 is below SB_NAME_SIZE, so the name was not truncated.
  EXPECT_EQ(sb_saved_name(saved, sizeof saved, &r.pl.images[49]), 255);
  EXPECT_EQ(std::string(saved), "marked_sb.9.9_" + name);
}

TEST(Playlist, SavedImageName) {
  sb_image im{};
  snprintf(im.name, sizeof im.name, "%s", "lena.png");
  im.sb_level = 2;
  im.sb_type = 3;
  char saved[SB_NAME_SIZE];
  // 22 is the 14-character prefix plus the 8 characters of lena.png.
  EXPECT_EQ(sb_saved_name(saved, sizeof saved, &im), 22);
  EXPECT_STREQ(saved, "marked_sb.2.3_lena.png");
}

// Runs sb_playlist_load in an empty directory.
struct Load {
  int status;
  std::string echo;
  Load(int argc, const char* arg) {
    char dir[] = "/tmp/sbmark_playlistXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(chdir(dir), 0);
    char* argv[] = {const_cast<char*>("sbmark"), const_cast<char*>(arg), nullptr};
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    sb_playlist pl;
    // Only the echo is checked here; refusal messages would go to stderr.
    status = sb_playlist_load(argc, argv, out, stderr, &pl);
    fclose(out);
    echo.assign(buf, len);
    free(buf);
    // Restoring the directory keeps later tests from running inside the removed temporary
    // directory.
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(dir);
  }
};

TEST(Playlist, UnopenablePlaylist) {
  // With argc 1 the null argv[1] is not read, and the default playlist2.txt is missing from the
  // empty directory.
  Load by_default(1, nullptr);
  EXPECT_EQ(by_default.status, -1);
  EXPECT_EQ(by_default.echo, "problem while opening playlist2.txt\n");
  Load by_argument(2, "no/such/list.txt");
  EXPECT_EQ(by_argument.status, -1);
  EXPECT_EQ(by_argument.echo, "problem while opening argv[1]\n");
}

TEST(Shuffle, PermutationOfOneToN) {
  for (int n : {1, 2, 3, 49}) {
    // The two slots past n hold -7 as sentinels, so any write beyond the permutation is caught.
    std::vector<int> order(n + 2, -7);
    shuffle(order.data(), n);
    std::vector<int> sorted(order.begin(), order.begin() + n);
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(sorted, expected) << n;
    EXPECT_EQ(order[n], -7);  // nothing beyond n is written
  }
  int untouched[2] = {-7, -7};
  // With n = 0 shuffle returns before writing anything.
  shuffle(untouched, 0);
  EXPECT_EQ(untouched[0], -7);
}

}  // namespace
