// The sbmark program itself: refusals before the display opens, and whole
// experiments in a virtual X server (Xvfb) driven by real key presses
// (xdotool), checked through standard output, both logs, the saved images
// and a screenshot of the root window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SDL.h"
#include "SDL_image.h"
#include "apps/sbmark/display.h"

// Read by the Process constructor to copy the test's own environment into each child it starts.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Only an unset variable yields the fallback; a variable set to the empty string comes back empty.
std::string env_or(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v ? v : fallback;
}
std::string source_dir() { return env_or("QEL_SOURCE_DIR", "."); }
// Tests run in <build>/tests.
std::string binary_dir() {
  // QEL_BINARY_DIR wins; otherwise the parent of the working directory is used, or "./.." if
  // getcwd fails.
  if (const char* dir = getenv("QEL_BINARY_DIR")) return dir;
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/..";
}
std::string sbmark_path() { return binary_dir() + "/sbmark"; }

// A file that cannot be opened reads as the empty string rather than failing, so a missing log or
// output file compares as "".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates or creates the file; a failed open or write is not reported.
void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Any successful stat counts, whether the path is a file, a directory or a lock file.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Keeps the names that start with `prefix` (rfind at position 0), in readdir order, unsorted; a
// directory that cannot be opened gives an empty list.
std::vector<std::string> list_dir(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Asks the shell's `command -v`; the program name goes into the command unquoted.
bool on_path(const std::string& program) {
  std::string cmd = "command -v " + program + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// A fresh directory under <build>/tests. If mkdtemp fails, `path` stays empty and the destructor
// removes nothing. Setting SBMARK_TEST_KEEP leaves the directory in place for inspection.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = binary_dir() + "/tests/sbmark_runXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
  }
  ~TempDir() {
    if (!path.empty() && !getenv("SBMARK_TEST_KEEP")) {
      std::string cmd = "rm -rf '" + path + "'";
      if (system(cmd.c_str()) != 0) perror("rm");
    }
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  void copy_in(const std::string& file) const {
    // Copies a sample from <source>/data/sbmark into the directory; a failed copy is a non-fatal
    // expectation, so the test carries on.
    std::string cmd = "cp '" + source_dir() + "/data/sbmark/" + file + "' '" + path + "/'";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  }
};

// Leaks inside the X and SDL libraries are theirs, not ours: the sanitizer
// build is told to ignore them in the programs these tests start, and only
// there.
std::map<std::string, std::string> sanitizer_env() {
  // The suppression options come first and any LSAN_OPTIONS already set are appended, so the
  // caller's own settings still apply.
  return {{"LSAN_OPTIONS", "print_suppressions=0:suppressions=" + source_dir() +
                               "/apps/sbmark/lsan-third-party.supp:" +
                               env_or("LSAN_OPTIONS", "")}};
}

// A child process with its standard output and error in files.
class Process {
 public:
  struct Options {
    std::string cwd;
    std::map<std::string, std::string> env;  // "" value: unset
    std::string out = "/dev/null", err = "/dev/null";
    bool remove_cwd = false;  // run in a directory that no longer exists
    int fd3 = -1;             // passed on as the child's descriptor 3
  };

  // The child's environment is the parent's minus every variable named in `o.env`, plus the
  // non-empty entries of `o.env`, so an empty value unsets a variable. All strings are built
  // before fork, so the child only has to take pointers into them.
  Process(const std::vector<std::string>& argv, const Options& o) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; e++) {
      std::string s = *e;
      if (!o.env.count(s.substr(0, s.find('=')))) env_strings.push_back(s);
    }
    for (const auto& [k, v] : o.env)
      if (!v.empty()) env_strings.push_back(k + "=" + v);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args, envp;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      // Own process group, so that kill_now can signal the whole group with -pid_ and reach
      // anything the child itself started.
      setpgid(0, 0);
      // Status 126 marks a working directory that could not be entered or removed, apart from 127
      // for a failed execve.
      if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
      // Removing the directory after entering it leaves the child running in a directory that no
      // longer exists; rmdir needs that directory to be empty.
      if (o.remove_cwd && rmdir(o.cwd.c_str()) != 0) _exit(126);
      int in = open("/dev/null", O_RDONLY);
      int out = open(o.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(o.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // If the descriptor is already 3 it needs no duplication.
      if (o.fd3 >= 0 && o.fd3 != 3) dup2(o.fd3, 3);
      // execve does no PATH search, so argv[0] must be a full path; that is why the helpers run
      // tools through /usr/bin/env and why xvfb_path resolves Xvfb.
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  ~Process() { kill_now(); }

  // Asks the process to end (SIGTERM), then kills it if it has not within a
  // few seconds.
  void stop() {
    if (pid_ > 0 && running()) ::kill(pid_, SIGTERM);
    wait(5);
  }

  void signal(int sig) {
    if (pid_ > 0 && running()) ::kill(pid_, sig);
  }

  // Reaps without blocking and caches the result. A normal exit gives its exit code; death by a
  // signal gives 128 plus the signal number, for example 143 for SIGTERM. After that, every call
  // returns false at once.
  bool running() {
    if (done_) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return !done_;
  }
  // Exit status, or -1 when the process had to be killed after `seconds`.
  int wait(double seconds) {
    // Polls every 20 ms; past the limit the process is killed and -1 is returned instead of a
    // status.
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
      if (Clock::now() > limit) {
        kill_now();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }
  // Signals the group and then the pid itself, in case the child has not yet run setpgid. It then
  // blocks in waitpid until the child is reaped, so no zombie remains, and records -1 as the
  // status.
  void kill_now() {
    if (pid_ > 0 && running()) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
      done_ = true;
      status_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -1;
};

int run(const std::vector<std::string>& argv, const Process::Options& o, double seconds = 60) {
  Process p(argv, o);
  return p.wait(seconds);
}

// Polls every 50 ms and returns true as soon as `ready` holds; false once the time limit has
// passed with `ready` still false.
bool wait_until(const std::function<bool()>& ready, double seconds) {
  const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character past each match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// ---- Refusals and failures before the display opens ----

struct Outcome {
  int status;
  std::string out, err;
};

// Runs sbmark in `dir` with the display unreachable. The capture files are named by the test's pid
// and kept in <build>/tests, outside `dir`, so an empty `dir` can be removed and the check for
// output files sees only what sbmark wrote.
Outcome run_in(const TempDir& dir, const std::vector<std::string>& args, bool remove_cwd = false,
               std::map<std::string, std::string> env = {}) {
  Process::Options o;
  o.cwd = dir.path;
  o.out = binary_dir() + "/tests/" + std::to_string(getpid()) + "_sbmark.out";
  o.err = binary_dir() + "/tests/" + std::to_string(getpid()) + "_sbmark.err";
  o.remove_cwd = remove_cwd;
  o.env = sanitizer_env();
  o.env["DISPLAY"] = "";  // nothing here may reach a display
  o.env["SDL_VIDEODRIVER"] = "x11";
  // Entries from the caller are applied last, so they override the defaults above.
  for (const auto& [k, v] : env) o.env[k] = v;
  std::vector<std::string> argv = {sbmark_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome r;
  r.status = run(argv, o);
  r.out = slurp(o.out);
  r.err = slurp(o.err);
  unlink(o.out.c_str());
  unlink(o.err.c_str());
  return r;
}

// sbmark's first line of standard output. Here it has no closing parenthesis, while the log line
// checked in NoDisplayKeepsTheLogHeader has one; the expectations match each exactly.
const char kEcho1[] = "curve: 1 (1: linear, 2: ^2, 3: sqrt\n";

TEST(SbmarkStart, RefusedBeforeAnythingIsCreated) {
  // The header is the curve number, then the image count; 50 lies outside the supported 0 to 49.
  std::string fifty = "1 50\n";
  for (int i = 0; i < 50; i++) fifty += "im.png 1 1 1\n";
  // For the last case, sb_wavelet_max_levels(96, 64) counts the scales 1, 2, 4, 8 and 16, at which
  // the level sizes are 96x64, 48x32, 24x16, 12x8 and 6x4. It stops at 32, where 3 columns fall
  // below 4, giving 5 levels against the 6 asked for. The expected messages show that the
  // unloadable missing.png listed first does not prevent this check.
  const struct {
    const char* what;
    std::string playlist;  // "" : none written
    std::vector<std::string> args;
    std::string out, err;
    const char* image = nullptr;  // a sample copied in
  } cases[] = {
      {"no default playlist", "", {}, "problem while opening playlist2.txt\n", ""},
      {"no playlist at the given path", "", {"nowhere/list.txt"},
       "problem while opening argv[1]\n", ""},
      {"too many images", fifty, {"list.txt"}, kEcho1,
       "sbmark: playlist list.txt: 50 images; from 0 to 49 are supported\n"},
      {"malformed count", "1 x\n", {"list.txt"}, kEcho1,
       "sbmark: playlist list.txt: malformed playlist: the image count is not a number\n"},
      {"name too long", "1 1\n" + std::string(300, 'n') + " 1 1 1\n", {"list.txt"},
       std::string(kEcho1) + "1  images\n",
       "sbmark: playlist list.txt: image 1: name longer than 255 characters\n"},
      {"more levels than the image supports",
       "1 2\nmissing.png 9 1 1\nsquares.png 6 1 1\n",
       {"list.txt"},
       std::string(kEcho1) + "2  images\nmissing.png\n9\n1\n1\nsquares.png\n6\n1\n1\n",
       "sbmark: squares.png: 96x64 supports at most 5 wavelet levels, the playlist asks for 6\n",
       "squares.png"},
  };
  // Each case gets a fresh directory; every one must exit with status 1 with exactly the given
  // standard output and error, and must leave no file starting with "output".
  for (const auto& c : cases) {
    TempDir dir;
    if (c.image) dir.copy_in(c.image);
    // An empty playlist text means no list.txt is written, which is what the first two cases need.
    if (!c.playlist.empty()) spit(dir / "list.txt", c.playlist);
    Outcome r = run_in(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_TRUE(list_dir(dir.path, "output").empty()) << c.what;
  }
}

// A small file can hold a huge image: its size is checked before anything is
// created, so an 8000 x 8000 PNG of a few kilobytes is refused at once
// instead of taking gigabytes.
TEST(SbmarkStart, ImageTooLargeToMarkIsRefused) {
  // The 8000 x 8000 grey image is generated at run time with netpbm tools.
  for (const char* tool : {"pgmmake", "pnmtopng"})
    if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (Debian: netpbm)";
  TempDir dir;
  std::string make = "pgmmake 0.5 8000 8000 | pnmtopng > '" + (dir / "big.png") + "'";
  ASSERT_EQ(system(make.c_str()), 0) << make;
  spit(dir / "list.txt", "1 1\nbig.png 1 1 1\n");
  Outcome r = run_in(dir, {"list.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kEcho1) + "1  images\nbig.png\n1\n1\n1\n");
  // From sb_working_set_bytes(8000, 8000, 1): with scale 2 the padded size stays 8000 x 8000,
  // matrices = 8 * 64e6 and buffer = 2 * 64e6. That makes 640e6 doubles, or 5.12e9 bytes, which is
  // 4882.8 MiB, shown as 4883.
  EXPECT_EQ(r.err,
            "sbmark: big.png: 8000x8000 needs 4883 MiB of memory to mark; at most 2048 MiB is "
            "supported\n");
  EXPECT_TRUE(list_dir(dir.path, "output").empty());
}

TEST(SbmarkStart, UncreatableLogStopsTheRun) {
  // The playlist lives in a separate directory and is passed by absolute path, so it can still be
  // read after the working directory `gone` is removed. The log, created relative to that working
  // directory, then fails with ENOENT.
  TempDir playlists, gone;
  spit(playlists / "list.txt", "1 0\n");
  Outcome r = run_in(gone, {playlists / "list.txt"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kEcho1) + "0  images\n");  // no SDL_Init line: no display tried
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("sbmark: cannot create the log output_\\d{8}_\\d\\d_\\d\\d_\\d\\d\\.log: "
                        "No such file or directory\n")))
      << r.err;
}

TEST(SbmarkStart, NoDisplayKeepsTheLogHeader) {
  TempDir dir;
  spit(dir / "playlist2.txt", "3 1\na.png 2 1 1\n");
  Outcome r = run_in(dir, {});
  EXPECT_EQ(r.status, 1);
  // rfind at position 0 checks that standard output starts with this text; after "SDL_Init: "
  // comes an error message that is not compared.
  EXPECT_EQ(r.out.rfind("curve: 3 (1: linear, 2: ^2, 3: sqrt\n1  images\na.png\n2\n1\n1\nSDL_Init: ",
                        0),
            0u)
      << r.out;
  // The log must already exist and hold its header, even though the display never opened.
  auto logs = list_dir(dir.path, "output_");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      slurp(dir / logs[0]),
      std::regex("curve: 3 \\(1: linear, 2: \\^2, 3: sqrt\\)\ntime: \\d{8}_\\d\\d_\\d\\d_\\d\\d\n")));
}

// ---- Whole experiments in a virtual X server ----

struct Image {
  // Pixels are stored row by row, with channels in R, G, B order; at(x, y) reads index y * w + x.
  int w = 0, h = 0;
  std::vector<std::array<int, 3>> rgb;
  const std::array<int, 3>& at(int x, int y) const { return rgb[y * w + x]; }
};

// Takes ownership of `loaded`: it frees it, and also frees the surface returned by sb_rgb_surface
// when that is a different surface. Each pixel's bytes are read as B, G, R (p[2] is red).
Image from_surface(SDL_Surface* loaded) {
  Image im;
  SDL_Surface* s = sb_rgb_surface(loaded);
  im.w = s->w;
  im.h = s->h;
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      const Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
      im.rgb.push_back({p[2], p[1], p[0]});
    }
  if (s != loaded) SDL_FreeSurface(s);
  SDL_FreeSurface(loaded);
  return im;
}

bool load_image(const std::string& path, Image* im, bool bmp_only = false) {
  // With `bmp_only`, a saved file is accepted only if it is really BMP data, whatever its
  // extension says.
  SDL_Surface* s = bmp_only ? SDL_LoadBMP(path.c_str()) : IMG_Load(path.c_str());
  if (!s) return false;
  *im = from_surface(s);
  return true;
}

// A binary PPM (P6), as ImageMagick writes it.
bool load_ppm(const std::string& path, Image* im) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval;
  in >> magic >> im->w >> im->h >> maxval;
  // Skips the single whitespace byte between maxval and the raw samples.
  in.get();
  // Only maxval 255 is accepted, so each channel is exactly one byte and the sample count is w * h
  // * 3.
  if (magic != "P6" || maxval != 255 || !in) return false;
  std::vector<unsigned char> raw(static_cast<size_t>(im->w) * im->h * 3);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  im->rgb.clear();
  for (size_t i = 0; i < raw.size(); i += 3) im->rgb.push_back({raw[i], raw[i + 1], raw[i + 2]});
  return true;
}

// Compares all of `b` with the same-sized window of `a` whose top-left corner is (ax, ay); `b`
// must fit inside `a` at that offset. Returns the largest difference in any single channel.
int max_difference(const Image& a, const Image& b, int ax = 0, int ay = 0) {
  int worst = 0;
  for (int y = 0; y < b.h; y++)
    for (int x = 0; x < b.w; x++)
      for (int k = 0; k < 3; k++)
        worst = std::max(worst, std::abs(a.at(ax + x, ay + y)[k] - b.at(x, y)[k]));
  return worst;
}

// The fraction of pixels where at least one channel differs by more than `above`; the break counts
// such a pixel once. Both images are assumed to be the same size.
double share_differing(const Image& a, const Image& b, int above) {
  int n = 0;
  for (size_t i = 0; i < a.rgb.size(); i++)
    for (int k = 0; k < 3; k++)
      if (std::abs(a.rgb[i][k] - b.rgb[i][k]) > above) {
        n++;
        break;
      }
  return static_cast<double>(n) / static_cast<double>(a.rgb.size());
}

// The Xvfb screen size, also the reference for centring and for the screenshot checks.
constexpr int kScreenW = 640, kScreenH = 480;

class VirtualScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (Debian: xvfb xdotool imagemagick)";
    if (!exists(sbmark_path())) GTEST_SKIP() << "sbmark was not built (SDL 1.2 missing)";
    // A display number of our own, the first free one from 73 on.  The
    // server writes its number to descriptor 3 once it accepts clients; a
    // server that finds its display taken exits without writing.  No reset
    // when the last client leaves: SDL probes the display with a connection
    // of its own just before it opens the one it keeps.
    for (int n = 73; n < 100 && !xvfb_; n++) {
      if (exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      // The write end goes to the server as descriptor 3; the read end stays here.
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      Process::Options o;
      o.err = dir_ / "xvfb.log";
      o.fd3 = ready[1];
      const std::string size = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
      auto p = std::make_unique<Process>(
          std::vector<std::string>{xvfb_path(), ":" + std::to_string(n), "-displayfd", "3",
                                   "-screen", "0", size, "-nolisten", "tcp", "-noreset"},
          o);
      // The parent's copy of the write end is closed, so a server that exits without writing makes
      // the read below see end of file instead of hanging.
      close(ready[1]);
      pollfd wait_ready = {ready[0], POLLIN, 0};
      char number[16] = "";
      // Up to 20 s for the server to report, and it must report the number it was given.
      if (poll(&wait_ready, 1, 20000) == 1 && read(ready[0], number, sizeof number - 1) > 0 &&
          atoi(number) == n) {
        // A server that did not report is not kept: `p` goes out of scope and its destructor kills
        // it.
        xvfb_ = std::move(p);
        display_ = ":" + std::to_string(n);
      }
      close(ready[0]);
    }
    ASSERT_TRUE(xvfb_) << "no virtual X server could be started";
    for (const char* f : {"intro.bmp", "thanks.bmp", "squares.png", "plasma.bmp", "palette.gif"})
      dir_.copy_in(f);
  }

  // Full path of Xvfb, because Process uses execve; the trailing newline is stripped, and an empty
  // string is returned when it is not found.
  static std::string xvfb_path() {
    FILE* p = popen("command -v Xvfb", "r");
    char buf[512] = "";
    if (p) {
      if (!fgets(buf, sizeof buf, p)) buf[0] = '\0';
      pclose(p);
    }
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n')) s.pop_back();
    return s;
  }

  // Starts sbmark in the test directory on list.txt without waiting for it; its output lands in
  // stdout.txt and stderr.txt there.
  void start(const std::string& playlist) {
    spit(dir_ / "list.txt", playlist);
    Process::Options o;
    o.cwd = dir_.path;
    o.out = dir_ / "stdout.txt";
    o.err = dir_ / "stderr.txt";
    o.env = sanitizer_env();
    o.env["DISPLAY"] = display_;
    o.env["SDL_VIDEODRIVER"] = "x11";
    sbmark_ = std::make_unique<Process>(std::vector<std::string>{sbmark_path(), "list.txt"}, o);
  }

  void TearDown() override {
    // sbmark is killed before the server is stopped.
    sbmark_.reset();
    if (xvfb_) xvfb_->stop();  // lets the server remove its lock file
  }

  // Reread on every call, so it shows how far the run has got.
  std::string out() const { return slurp(dir_ / "stdout.txt"); }

  // Waits until standard output holds `n` lines starting with `what`.
  void await(const std::string& what, size_t n) {
    // Prefixing "\n" to both the text and `what` counts only matches at the start of a line,
    // including the first line. The wait also ends if sbmark has exited, and the count is then
    // checked once more.
    const bool ok = wait_until(
        [&] { return count("\n" + out(), "\n" + what) >= n || !sbmark_->running(); }, 60) &&
                    count("\n" + out(), "\n" + what) >= n;
    ASSERT_TRUE(ok) << "waiting for " << n << " x '" << what << "' on display " << display_
                    << (xvfb_->running() ? " (running)" : " (server gone)") << "\nstdout:\n"
                    << out() << "\nstderr:\n"
                    << slurp(dir_ / "stderr.txt");
  }

  void keys(const std::vector<std::string>& names) {
    for (const auto& k : names) {
      Process::Options o;
      o.env["DISPLAY"] = display_;
      // One xdotool run per key, followed by a 60 ms pause before the next key.
      ASSERT_EQ(run({"/usr/bin/env", "xdotool", "key", "--delay", "0", k}, o, 20), 0) << k;
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }

  bool screenshot(Image* shot) {
    Process::Options o;
    o.env["DISPLAY"] = display_;
    const std::string path = dir_ / "screen.ppm";
    // Captures the root window as an 8-bit binary PPM, which load_ppm then reads.
    return run({"/usr/bin/env", "import", "-window", "root", "-depth", "8", path}, o, 30) == 0 &&
           load_ppm(path, shot);
  }

  // The image shown unmarked in the middle of a mid-grey screen.
  void expect_centred_on_grey(const Image& image) {
    // For squares.png (96x64): x0 = 320 - 48 = 272 and y0 = 240 - 32 = 208.
    const int x0 = kScreenW / 2 - image.w / 2, y0 = kScreenH / 2 - image.h / 2;
    Image shot;
    // Screenshots are retried for up to 30 s, because the window may not be drawn yet; a tolerance
    // of 3 per channel allows for colour conversion.
    const bool ok = wait_until(
        [&] {
          return screenshot(&shot) && shot.w == kScreenW && shot.h == kScreenH &&
                 max_difference(shot, image, x0, y0) <= 3;
        },
        30);
    ASSERT_TRUE(ok) << "the image never appeared centred";
    // The four screen corners, and the pixels just outside the image's top-left and bottom-right
    // corners, must be exact mid-grey.
    for (auto [x, y] : {std::pair{0, 0}, {kScreenW - 1, 0}, {0, kScreenH - 1},
                        {kScreenW - 1, kScreenH - 1}, {x0 - 1, y0 - 1}, {x0 + image.w, y0 + image.h}})
      EXPECT_EQ(shot.at(x, y), (std::array<int, 3>{128, 128, 128})) << x << "," << y;
  }

  // Name of the image on screen number `k` (1-based) from the loaded lines.
  std::string shown(int k) const {
    const std::string text = out();
    // The leading "\n" ties each match to the start of a line; a k beyond the number of loaded
    // lines gives "".
    static const std::regex loaded("\nloaded ([^:]+):");
    auto it = std::sregex_iterator(text.begin(), text.end(), loaded);
    for (int i = 1; it != std::sregex_iterator(); ++it, ++i)
      if (i == k) return (*it)[1];
    return "";
  }

  // The standard output with the subband statistics blanked out.
  std::string blanked_out() const {
    // Standard deviations and subband ranges depend on the image data, so only the presence of
    // these lines is compared.
    std::string s = std::regex_replace(out(), std::regex("stdev: [^\n]*"), "stdev: *");
    return std::regex_replace(s, std::regex("SB range: [^\n]*"), "SB range: *");
  }

  std::string log(const std::string& prefix) {
    auto names = list_dir(dir_.path, prefix + "_");
    EXPECT_EQ(names.size(), 1u) << prefix;
    if (names.size() != 1) return "";
    // The 17 characters after "prefix_" are the stamp, in the form YYYYMMDD_HH_MM_SS
    // (8+1+2+1+2+1+2). Searching for "output_" does not match "outputRand_" files.
    stamp_ = names[0].substr(prefix.size() + 1, 17);
    return slurp(dir_ / names[0]);
  }

  TempDir dir_;
  std::unique_ptr<Process> xvfb_, sbmark_;
  std::string display_, stamp_;
};

// Uses the same 12-decimal format that sbmark uses for its acoef and bcoef lines.
std::string coefs(double a, double b) {
  char buf[128];
  snprintf(buf, sizeof buf, "acoef : %12.12lf\nbcoef : %12.12lf\n", a, b);
  return buf;
}

TEST_F(VirtualScreen, WholeExperiment) {
  // Curve 1 and two images; each line gives a name followed by three numbers. The loaded lines
  // show the last two as the marked subband, (1,1) and (1,3).
  start("1 2\nsquares.png 3 1 1\npalette.gif 2 1 3\n");
  await("stdev: ", 1);  // the introduction is up
  keys({"Return"});
  await("stdev: ", 2);
  // The order is shuffled, so which image appears first is read from standard output.
  const std::string first = shown(1);
  Image original;
  ASSERT_TRUE(load_image(dir_ / first, &original));
  expect_centred_on_grey(original);

  // First image: off, then back to the faintest setting and validate.
  keys({"o", "space", "Return", "Up", "Right", "Return"});
  await("bcoef : ", 1);
  await("stdev: ", 3);
  // Second image: strong marking, with step factors 9 and 3.
  keys({"9", "Up", "Up", "Up", "Up", "Up", "space", "Right", "Right", "Right", "Right", "Right",
        "Right", "3", "Left", "Return"});
  await("bcoef : ", 2);
  await("stdev: ", 4);  // the closing screen
  keys({"Return", "space", "Return"});
  ASSERT_EQ(sbmark_->wait(60), 0) << slurp(dir_ / "stderr.txt");

  // faint = 4e-9 for both a and b. strong_a = 2e-5 * 9^5 = 1.18098, and strong_b = 2e-5 * 9^6 / 3
  // = 3.54294.
  const double faint = 2e-9 * 2;
  double strong_a = 2e-5, strong_b = 2e-5;
  for (int i = 0; i < 5; i++) strong_a *= 9;
  for (int i = 0; i < 6; i++) strong_b *= 9;
  strong_b /= 3;

  const std::string second = shown(2);
  ASSERT_NE(first, second);
  const std::map<std::string, std::string> loaded = {
      {"squares.png", "loaded squares.png: 96x64 24bpp, marking SB (1,1)\n"},
      {"palette.gif", "loaded palette.gif: 64x64 8bpp, marking SB (1,3)\n"}};
  // The shuffled list prints playlist positions in the order the images are shown.
  std::string order = first == "squares.png" ? "1\n2\n" : "2\n1\n";
  EXPECT_EQ(blanked_out(),
            std::string(kEcho1) + "2  images\nsquares.png\n3\n1\n1\npalette.gif\n2\n1\n3\n" +
                "\nShuffled list of input images:\n" + order + "stdev: *\n" + loaded.at(first) +
                "stdev: *\nSB range: *\n" + coefs(faint, faint) + loaded.at(second) +
                "stdev: *\nSB range: *\n" + coefs(strong_a, strong_b) + "stdev: *\nSB range: *\n");
  EXPECT_EQ(slurp(dir_ / "stderr.txt"), "");

  const std::map<std::string, std::string> band = {{"squares.png", "[1,1]"},
                                                    {"palette.gif", "[1,3]"}};
  const std::string output = log("output");
  EXPECT_EQ(output, "curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: " + stamp_ + "\n" + "im: " +
                        first + ", wavSB: " + band.at(first) + "\n" + coefs(faint, faint) + "\n" +
                        "im: " + second + ", wavSB: " + band.at(second) + "\n" +
                        coefs(strong_a, strong_b) + "\n");
  // outputRand lists the images in playlist order, not in shown order, with a and b separated by
  // tabs.
  const std::string rand_log = log("outputRand");
  char line[2][128];
  const bool squares_first = first == "squares.png";
  snprintf(line[0], sizeof line[0], "im: squares.png\t%12.12lf\t%12.12lf\n",
           squares_first ? faint : strong_a, squares_first ? faint : strong_b);
  snprintf(line[1], sizeof line[1], "im: palette.gif\t%12.12lf\t%12.12lf\n",
           squares_first ? strong_a : faint, squares_first ? strong_b : faint);
  EXPECT_EQ(rand_log, std::string(line[0]) + line[1]);

  // The saved images: BMP data of the image's size, faintly marked equal
  // to the original up to the colour round trip, strongly marked clearly not.
  const std::map<std::string, std::string> saved = {{"squares.png", "marked_sb.1.1_squares.png"},
                                                    {"palette.gif", "marked_sb.1.3_palette.gif"}};
  Image faint_saved, strong_saved, faint_original, strong_original;
  // Saved files keep the original's extension but must load as BMP, and must have the original's
  // width and height.
  ASSERT_TRUE(load_image(dir_ / saved.at(first), &faint_saved, true));
  ASSERT_TRUE(load_image(dir_ / saved.at(second), &strong_saved, true));
  ASSERT_TRUE(load_image(dir_ / first, &faint_original));
  ASSERT_TRUE(load_image(dir_ / second, &strong_original));
  EXPECT_EQ(faint_saved.w, faint_original.w);
  EXPECT_EQ(faint_saved.h, faint_original.h);
  EXPECT_EQ(strong_saved.w, strong_original.w);
  EXPECT_EQ(strong_saved.h, strong_original.h);
  EXPECT_LE(max_difference(faint_saved, faint_original), 3);
  // More than 5 % of the strongly marked pixels must differ from the original by more than 3 in
  // some channel.
  EXPECT_GT(share_differing(strong_saved, strong_original, 3), 0.05);
}

// A run left on the second of three images, by Escape or by a quit request
// (SIGTERM or SIGINT, which SDL turns into its quit event): status 0, the
// first result in both logs, the outputRand log complete.
class QuitDuringTheRun : public VirtualScreen, public testing::WithParamInterface<int> {};

TEST_P(QuitDuringTheRun, WritesTheResultsSoFar) {
  // Three images, of which only the first is validated; the second receives an Up key, then the
  // run is quit while it is on screen.
  start("2 3\nsquares.png 3 1 1\nplasma.bmp 3 2 2\npalette.gif 2 1 3\n");
  await("stdev: ", 1);
  keys({"Return"});
  await("stdev: ", 2);
  keys({"space", "Return"});
  await("bcoef : ", 1);
  await("stdev: ", 3);
  keys({"Up"});
  // A parameter of 0 means Escape; any other parameter is a signal number sent to sbmark.
  if (GetParam() == 0) keys({"Escape"});
  else sbmark_->signal(GetParam());
  ASSERT_EQ(sbmark_->wait(60), 0) << slurp(dir_ / "stderr.txt");

  const std::string first = shown(1);
  EXPECT_NE(shown(2), "");
  EXPECT_EQ(shown(3), "");
  std::string expected_rand;
  for (const char* name : {"squares.png", "plasma.bmp", "palette.gif"}) {
    char line[128];
    // The validated image logs 2e-5 for a and b; the other two log 0, and all three lines appear.
    const double v = first == name ? 2e-5 : 0.0;
    snprintf(line, sizeof line, "im: %s\t%12.12lf\t%12.12lf\n", name, v, v);
    expected_rand += line;
  }
  EXPECT_EQ(log("outputRand"), expected_rand);
  const std::string output = log("output");
  EXPECT_EQ(count(output, "im: "), 1u);
  EXPECT_NE(output.find("im: " + first + ", wavSB: "), std::string::npos);
  // Only the validated image is saved.
  EXPECT_EQ(list_dir(dir_.path, "marked_sb.").size(), 1u);
  // Standard output stops after the statistics of the second image.
  const std::string blanked = blanked_out();
  EXPECT_EQ(count(blanked, "acoef : "), 1u);
  EXPECT_GT(blanked.rfind("\nloaded "), blanked.rfind("acoef : "));
  // The `$` requires standard output to end with the second image's loaded line and its two
  // statistics lines.
  EXPECT_TRUE(std::regex_search(
      blanked, std::regex("\nloaded " + shown(2) + ": [^\n]*\nstdev: \\*\nSB range: \\*\n$")))
      << blanked;
}

INSTANTIATE_TEST_SUITE_P(EscapeOrSignal, QuitDuringTheRun, testing::Values(0, SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& p) {
                           // Gives readable test names: Escape, Sigterm and Sigint.
                           return p.param == 0 ? std::string("Escape") : p.param == SIGTERM ? "Sigterm" : "Sigint";
                         });

TEST_F(VirtualScreen, UnloadableImagesEndTheRun) {
  // A playlist image that cannot be loaded, after the introduction.
  start("1 1\nmissing.png 2 1 1\n");
  await("stdev: ", 1);
  keys({"Return"});
  // A missing image ends the run with status 1 after the introduction; the log keeps only its
  // header, and outputRand is empty.
  ASSERT_EQ(sbmark_->wait(60), 1);
  EXPECT_TRUE(std::regex_search(out(), std::regex("\nstdev: 0.000000\nIMG_Load: [^\n]+\n"
                                                  "k2 : 1, name : missing.png\n$")))
      << out();
  const std::string output = log("output");  // sets stamp_
  EXPECT_EQ(output, "curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: " + stamp_ + "\n");
  EXPECT_EQ(log("outputRand"), "");

  // No introduction screen: the run stops before any screen.
  for (const std::string& f : list_dir(dir_.path, "output")) unlink((dir_ / f).c_str());
  unlink((dir_ / "intro.bmp").c_str());
  start("1 1\nsquares.png 2 1 1\n");
  ASSERT_EQ(sbmark_->wait(60), 1);
  // Standard output ends right after the last echoed playlist field, then the intro load error.
  EXPECT_TRUE(std::regex_search(out(), std::regex("\n1\nIMG_Load \\(intro\\): [^\n]+\n$")))
      << out();
}

// Two real runs by two observers, then sbmark-summary over their logs: the
// table holds exactly the a and b those runs logged.
TEST_F(VirtualScreen, SummaryOfTwoRuns) {
  const std::string summary = binary_dir() + "/sbmark-summary";
  if (!exists(summary)) GTEST_SKIP() << "sbmark-summary was not built";
  // Filled with a and b exactly as printed in each run's output log.
  std::map<std::string, std::string> logged;  // "observer,image" -> "a,b"
  // Both runs use the same directory and server, one after the other.
  for (const std::string observer : {"ann", "ben"}) {
    start("1 2\nsquares.png 3 1 1\nplasma.bmp 3 2 2\n");
    // Each screen's keys are sent again until the run moves on: on a loaded
    // machine a key press right after the window appears can be lost.  Every
    // sequence gives the same result when repeated.
    auto lines = [&](const std::string& what) { return count("\n" + out(), "\n" + what); };
    // Up to 6 attempts with 8 s each. If the run ends early, the result is whatever done() says at
    // that moment, so an exit without the expected progress counts as failure.
    auto press = [&](const std::vector<std::string>& sequence, const std::function<bool()>& done) {
      for (int attempt = 0; attempt < 6; attempt++) {
        keys(sequence);
        if (wait_until([&] { return done() || !sbmark_->running(); }, 8)) return done();
      }
      return false;
    };
    await("stdev: ", 1);
    ASSERT_TRUE(press({"Return"}, [&] { return lines("stdev: ") >= 2; }));
    ASSERT_TRUE(press({"space", "Return"}, [&] { return lines("bcoef : ") >= 1; }));  // 2e-5
    await("stdev: ", 3);
    // o resets a and b to 2e-9: a = b = 3 * 2e-9.
    ASSERT_TRUE(press({"o", "3", "Up", "space", "Right", "Return"},
                      [&] { return lines("bcoef : ") >= 2; }));
    await("stdev: ", 4);
    ASSERT_TRUE(press({"space", "Return"}, [&] { return !sbmark_->running(); }));
    ASSERT_EQ(sbmark_->wait(60), 0) << slurp(dir_ / "stderr.txt");
    const std::string output = log("output");
    const std::regex record("im: ([^\n]+), wavSB: \\[\\d+,\\d+\\]\nacoef : ([0-9.]+)\nbcoef : ([0-9.]+)\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), record);
         it != std::sregex_iterator(); ++it)
      logged[observer + "," + (*it)[1].str()] = (*it)[2].str() + "," + (*it)[3].str();
    // Each run's logs move into a directory named after its observer, so the next run's log() sees
    // only its own files and sbmark-summary can be given one directory per observer.
    ASSERT_EQ(mkdir((dir_ / observer).c_str(), 0755), 0);
    for (const std::string& f : list_dir(dir_.path, "output"))
      ASSERT_EQ(rename((dir_ / f).c_str(), (dir_ / (observer + "/" + f)).c_str()), 0);
  }
  // Two observers times two images.
  ASSERT_EQ(logged.size(), 4u);
  const std::set<std::string> values = {logged["ann,squares.png"], logged["ann,plasma.bmp"]};
  // The 12-decimal text of 2e-5 and 6e-9. A set is used because each image receives whichever
  // setting its position in the shuffled order gave it.
  EXPECT_EQ(values, (std::set<std::string>{"0.000020000000,0.000020000000", "0.000000006000,0.000000006000"}));

  Process::Options o;
  o.cwd = dir_.path;
  o.out = dir_ / "summary.out";
  o.err = dir_ / "summary.err";
  ASSERT_EQ(run({summary, "-o", "results", "ann", "ben"}, o), 0) << slurp(o.err);
  EXPECT_EQ(slurp(o.err), "");
  const std::string csv = slurp(dir_ / "results/results.csv");
  std::map<std::string, std::string> summarised;
  std::istringstream lines(csv);
  std::string line;
  // The first line is a header and is skipped.
  std::getline(lines, line);
  // Captures the observer, the image, a and b; the `\r` shows that rows end in CRLF, which getline
  // leaves in place.
  const std::regex row("(ann|ben),\\d{8}_\\d\\d_\\d\\d_\\d\\d,1,([^,]+),\\d+,\\d+,([0-9.]+),([0-9.]+),[^\r]+\r");
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    summarised[m[1].str() + "," + m[2].str()] = m[3].str() + "," + m[4].str();
  }
  // Every row must match a logged record, and every record must have a row.
  EXPECT_EQ(summarised, logged);
  // Each subband's mean over the two observers.
  const std::string table = slurp(dir_ / "results/summary.csv");
  for (const auto& [image, band] : {std::pair{"squares.png", "1,1,1"}, {"plasma.bmp", "1,2,2"}}) {
    const double a = (std::stod(logged["ann," + std::string(image)]) +
                      std::stod(logged["ben," + std::string(image)])) / 2;
    char mean[64];
    // If ann gave an image 2e-5 and ben gave it 6e-9, the mean is 1.0003e-05, which %.12g prints
    // in exponent form.
    snprintf(mean, sizeof mean, "%.12g", a);
    EXPECT_NE(table.find(std::string("\n") + band + ",2,1,2," + mean + ","), std::string::npos)
        << table;
  }
}

}  // namespace
