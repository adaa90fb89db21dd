// sbmark-summary: the statistics, the program on the fixture logs (tables
// byte for byte, statistics recomputed by Python, SVG and report checked with
// real tools and a real browser), and every refusal.
#include "apps/sbmark_summary/summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/file_testing.h"

namespace {

using qel::testing::have_tool;
using qel::testing::quote;
using qel::testing::read_file;
using qel::testing::write_file;

// A variable that is set wins over the fallback even when its value is empty.
std::string env_or(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v ? v : fallback;
}
// The fallbacks are relative to the directory the test process runs in.
std::string source_dir() { return env_or("QEL_SOURCE_DIR", "."); }
std::string binary_dir() { return env_or("QEL_BINARY_DIR", ".."); }
std::string tests_dir() { return source_dir() + "/apps/sbmark_summary/tests"; }
std::string program() { return binary_dir() + "/sbmark-summary"; }

// Any kind of entry counts, folder or file, and a symbolic link is followed to its target.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A fresh folder under the build's tests folder, removed with everything in it when the object
// goes. When mkdtemp fails, path stays empty and the destructor removes nothing.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own writable buffer is
    // passed.
    std::string tmpl = binary_dir() + "/tests/summary_testXXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    if (!path.empty() && system(("rm -rf " + quote(path)).c_str()) != 0) perror("rm");
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// status is the program's exit code, or -1 when it did not exit normally (for instance, killed by
// a signal).
struct Outcome {
  int status;
  std::string out, err;
};

// Runs the program in `cwd` with the arguments (each quoted).
Outcome run(const std::string& cwd, const std::vector<std::string>& args) {
  // The process id and a counter keep the capture files of every run apart, within one test
  // process and across test processes running at once.
  static int serial = 0;
  const std::string base = binary_dir() + "/tests/summary_test_" + std::to_string(getpid()) + "_" +
                           std::to_string(serial++);
  // The cd happens in the shell of this one command, so relative arguments and the paths in the
  // program's messages are relative to cwd.
  std::string cmd = "cd " + quote(cwd) + " && " + quote(program());
  for (const auto& a : args) cmd += " " + quote(a);
  // Standard output and standard error go to separate files so that each can be compared byte for
  // byte.
  cmd += " >" + quote(base + ".out") + " 2>" + quote(base + ".err");
  const int s = system(cmd.c_str());
  Outcome r{WIFEXITED(s) ? WEXITSTATUS(s) : -1, read_file(base + ".out"), read_file(base + ".err")};
  // The capture files are removed at once, so runs leave nothing behind in the tests folder.
  unlink((base + ".out").c_str());
  unlink((base + ".err").c_str());
  return r;
}

// A log header for curve 1. Its time line gives the session, and it matches the stamp in the log
// names the tests use.
const char kLogHeader[] = "curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: 20261217_10_00_00\n";
std::string record(const std::string& name, int level, int type, double a, double b) {
  char buf[512];
  snprintf(buf, sizeof buf, "im: %s, wavSB: [%d,%d]\nacoef : %12.12lf\nbcoef : %12.12lf\n\n",
           name.c_str(), level, type, a, b);
  return buf;
}

// ---- Statistics ----

TEST(SummaryStats, StudentIntervalsAndSingleValues) {
  // Deviations from 2.5 are -1.5, -0.5, 0.5 and 1.5, and their squares sum to 5. So sd is
  // sqrt(5/3), about 1.291, and se is sd / sqrt(4).
  const sbmark::Stats s = sbmark::describe({1, 2, 3, 4});
  EXPECT_EQ(s.n, 4u);
  EXPECT_EQ(s.mean, 2.5);
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(5.0 / 3));
  EXPECT_DOUBLE_EQ(s.se, std::sqrt(5.0 / 3) / 2);
  // t(0.975, 3) = 3.1824463052837, not 1.96.
  EXPECT_NEAR(s.high - s.mean, 3.1824463052837073 * s.se, 1e-14);
  EXPECT_NEAR(s.mean - s.low, 3.1824463052837073 * s.se, 1e-14);
  // A single value has no spread, so everything but the mean is NaN.
  const sbmark::Stats one = sbmark::describe({0.25});
  EXPECT_EQ(one.mean, 0.25);
  for (double v : {one.sd, one.se, one.low, one.high}) EXPECT_TRUE(std::isnan(v));
  // Equal values give sd 0, and the interval collapses to the mean: low = high = 2.
  const sbmark::Stats same = sbmark::describe({2, 2});
  EXPECT_EQ(same.sd, 0.0);
  EXPECT_EQ(same.low, 2.0);
}

// A field is quoted only for a comma, a quote or a line break, and each inner quote is doubled.
TEST(SummaryStats, CsvFieldsAreQuotedOnlyWhenNeeded) {
  const struct {
    const char *in, *out;
  } cases[] = {{"lena.png", "lena.png"},
               {"sea,side.png", "\"sea,side.png\""},
               {"say\"cheese\".png", "\"say\"\"cheese\"\".png\""},
               {"two\nlines", "\"two\nlines\""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(sbmark::csv_field(c.in), c.out) << c.in;
}

// ---- The program on the fixture logs ----

class SummaryFixtures : public ::testing::Test {
 protected:
  // The program runs once for the whole suite, from the tests folder, so its messages name inputs
  // as fixtures/... This happens even when it was not built; SetUp then skips each test.
  static void SetUpTestSuite() {
    out_ = new TempDir;
    result_ = new Outcome(run(tests_dir(), {"-o", out_->path, "fixtures"}));
  }
  // Deleting out_ removes the shared output folder and all it holds.
  static void TearDownTestSuite() {
    delete out_;
    delete result_;
  }
  // Every test fails when the shared run failed, and its standard error is shown.
  void SetUp() override {
    if (!exists(program())) GTEST_SKIP() << "sbmark-summary was not built";
    ASSERT_EQ(result_->status, 0) << result_->err;
  }
  static TempDir* out_;
  static Outcome* result_;
};
TempDir* SummaryFixtures::out_ = nullptr;
Outcome* SummaryFixtures::result_ = nullptr;

TEST_F(SummaryFixtures, TablesAsExpected) {
  // Both tables must equal the expected files byte for byte, line endings included.
  EXPECT_EQ(read_file(*out_ / "results.csv"), read_file(tests_dir() + "/expected/results.csv"));
  EXPECT_EQ(read_file(*out_ / "summary.csv"), read_file(tests_dir() + "/expected/summary.csv"));
  // The last line names the temporary output folder, which changes on each run, so it is appended
  // here rather than kept in stdout.txt.
  EXPECT_EQ(result_->out, read_file(tests_dir() + "/expected/stdout.txt") + "Written to " +
                              out_->path + "/: results.csv, summary.csv, thresholds.svg, report.html\n");
  // Content problems are warnings on standard error, each with file and line; the run still exits
  // 0.
  EXPECT_EQ(result_->err,
            "sbmark-summary: warning: fixtures/bob/output_20261202_09_15_00.log:19: a and b "
            "(0.000314491778, 0.000040476517) disagree with "
            "fixtures/bob/outputRand_20261202_09_15_00.log:6 (0.000314491778, 0.000080953034)\n"
            "sbmark-summary: warning: fixtures/bob/output_20261204_16_45_10.log:23: the last record "
            "is incomplete (interrupted run); it is not used\n"
            "sbmark-summary: warning: fixtures/carol/output_export.log:1: not an sbmark output "
            "log: the first line is not \"curve: N (1: linear, 2: ^2, 3: sqrt)\"; file skipped\n");
  // Only the four results are left in the folder: no temporary files.
  EXPECT_EQ(system(("test $(ls -A " + quote(out_->path) + " | wc -l) -eq 4").c_str()), 0);
}

// The statistics recomputed independently (Python's statistics module and
// scipy.stats.t) from results.csv, read back with Python's csv module.
TEST_F(SummaryFixtures, StatisticsAgreeWithPython) {
  // The check needs /usr/bin/python3 in particular, with SciPy for Student's t.
  if (system("/usr/bin/python3 -c 'import scipy.stats' 2>/dev/null") != 0)
    GTEST_SKIP() << "/usr/bin/python3 with SciPy is not installed (Debian: python3-scipy)";
  // The script reads both tables and exits 0 only when its own statistics agree with summary.csv.
  const std::string cmd = "/usr/bin/python3 " + quote(tests_dir() + "/check_summary.py") + " " +
                          quote(*out_ / "results.csv") + " " + quote(*out_ / "summary.csv");
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

TEST_F(SummaryFixtures, PlotIsWellFormedAndRenders) {
  const std::string svg = read_file(*out_ / "thresholds.svg");
  EXPECT_NE(svg.find("Curve 2 (square): threshold a"), std::string::npos);
  EXPECT_NE(svg.find("Curve 3 (square root): threshold b"), std::string::npos);
  // The same bytes for the same input, whatever the order of the arguments.
  TempDir again;
  // The folders are given in reverse order. The same SVG and summary.csv must come out, because
  // logs are ordered by observer and session and not by the order of the arguments.
  ASSERT_EQ(run(tests_dir(), {"-o", again.path, "fixtures/carol", "fixtures/bob", "fixtures/alice"})
                .status,
            0);
  EXPECT_EQ(read_file(again / "thresholds.svg"), svg);
  EXPECT_EQ(read_file(again / "summary.csv"), read_file(*out_ / "summary.csv"));

  // Each missing tool skips the rest of the test; the checks before it have already counted.
  if (!have_tool("xmllint")) GTEST_SKIP() << "xmllint is not installed (Debian: libxml2-utils)";
  EXPECT_EQ(system(("xmllint --noout " + quote(*out_ / "thresholds.svg")).c_str()), 0);
  if (!have_tool("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed (Debian: librsvg2-bin)";
  const std::string png = *out_ / "plot.png";
  // plot.png is written into the shared output folder. TablesAsExpected, defined earlier, counts
  // four files there, so this relies on the tests running in the order they are defined.
  ASSERT_EQ(system(("rsvg-convert -o " + quote(png) + " " + quote(*out_ / "thresholds.svg")).c_str()), 0);
  // Size from the PNG header; and more than one colour in the picture
  // (ImageMagick counts them when it is there).
  const std::string data = read_file(png);
  // Width and height sit in the IHDR chunk, at bytes 16 and 20, after the 8-byte signature and the
  // chunk's length and type.
  ASSERT_GT(data.size(), 24u);
  // Each byte goes through unsigned char before shifting, so bytes of 128 and above do not
  // sign-extend into the result.
  auto be32 = [&](size_t at) {
    return (unsigned char)data[at] << 24 | (unsigned char)data[at + 1] << 16 |
           (unsigned char)data[at + 2] << 8 | (unsigned char)data[at + 3];
  };
  // Byte 0 of the signature is not ASCII; bytes 1 to 3 spell PNG.
  EXPECT_EQ(data.substr(1, 3), "PNG");
  EXPECT_EQ(be32(16), 1050u);  // two panels of 420 and the legend
  EXPECT_EQ(be32(20), 634u);   // title and two curve types of 300
  if (have_tool("identify")) {
    // The %k format makes identify print the number of distinct colours.
    FILE* p = popen(("identify -format '%k' " + quote(png)).c_str(), "r");
    int colours = 0;
    ASSERT_TRUE(p);
    EXPECT_EQ(fscanf(p, "%d", &colours), 1);
    pclose(p);
    // More than ten colours shows the plot was drawn and not left a flat fill.
    EXPECT_GT(colours, 10);
  }
}

// Loads a page from disk in headless Chromium; returns the DOM it built and
// the URLs of the network log that the page (not the browser's own update,
// time and account services) asked for.
bool browse(const std::string& page, const std::string& work, std::string* dom,
            std::vector<std::string>* page_urls) {
  // Each load gets an empty profile of its own, removed on return, so no cache or state carries
  // over from one page to the next.
  TempDir profile;
  const std::string dom_file = work + "/dom.html", netlog = work + "/net.json";
  // timeout bounds a browser that hangs. --no-sandbox is added only when running as root. The
  // flags for background networking, component update and sync keep most of the browser's own
  // requests out of the net log.
  const std::string cmd =
      "timeout 120 chromium --headless --disable-gpu" +
      std::string(geteuid() == 0 ? " --no-sandbox" : "") + " --user-data-dir=" +
      quote(profile.path) +
      " --no-first-run --disable-background-networking --disable-component-update --disable-sync"
      " --log-net-log=" + quote(netlog) + " --dump-dom " + quote("file://" + page) + " >" +
      quote(dom_file) + " 2>/dev/null";
  // A failed or timed-out browser run gives false.
  if (system(cmd.c_str()) != 0) return false;
  *dom = read_file(dom_file);
  const std::string net = read_file(netlog);
  // Captures the scheme and host of every "url" string in the JSON net log. file and data URLs are
  // the page itself and its inline content, so they are not counted.
  const std::regex url("\"url\":\"([a-z]+)://([^/\"]*)[^\"]*\"");
  // regex_match must match the whole host, and the optional prefix admits any subdomain of these
  // services.
  const std::regex browser_service("(.*\\.)?(google\\.com|googleapis\\.com|gvt1\\.com|gstatic\\.com)");
  for (auto it = std::sregex_iterator(net.begin(), net.end(), url); it != std::sregex_iterator(); ++it)
    if ((*it)[1] != "file" && (*it)[1] != "data" && !std::regex_match((*it)[2].str(), browser_service))
      page_urls->push_back((*it)[0]);
  // An empty or missing net log means the requests could not be checked, so this counts as a
  // failure even when the page loaded.
  return !net.empty();
}

// The report in a real browser, from disk: the tables and the plot are in the
// page it builds, and nothing is fetched.
TEST_F(SummaryFixtures, ReportOpensOfflineInABrowser) {
  if (!have_tool("chromium")) GTEST_SKIP() << "chromium is not installed (Debian: chromium)";
  const std::string html = read_file(*out_ / "report.html");
  // A quick look at the text first: no attribute, CSS rule or tag that could pull in an outside
  // resource or run a script.
  for (const char* outside : {"src=", "href=", "url(", "@import", "<link", "<script"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  std::string dom;
  std::vector<std::string> urls;
  ASSERT_TRUE(browse(*out_ / "report.html", out_->path, &dom, &urls));
  // Counts only rows whose first cell is curve 2 or 3; the fixtures give nine of them.
  const std::regex summary_row("<tr><td>[23] \\((square|square root)\\)</td>");
  EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), summary_row),
                          std::sregex_iterator()),
            9);
  EXPECT_NE(dom.find("<td>bob</td>"), std::string::npos);
  EXPECT_NE(dom.find("<svg"), std::string::npos);
  EXPECT_NE(dom.find("<polyline"), std::string::npos);
  EXPECT_NE(dom.find("the last record is incomplete"), std::string::npos);
  // The first offending URL is printed when there is one.
  EXPECT_TRUE(urls.empty()) << "the report asked for " << (urls.empty() ? "" : urls[0]);

  // The check sees a page that does fetch something.
  TempDir control;
  // The .invalid domain never resolves, but the request still appears in the net log. This shows
  // browse catches requests that fail.
  write_file(control / "fetching.html", "<html><body><img src=\"http://example.invalid/x.png\"></body></html>");
  urls.clear();
  ASSERT_TRUE(browse(control / "fetching.html", control.path, &dom, &urls));
  EXPECT_FALSE(urls.empty());
}

// ---- Bad input ----

TEST(SummaryBadInput, ProblemsAreReportedByFileAndLine) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "obs").c_str(), 0755), 0);
  // One valid record. Each case that succeeds expects exactly one row, from this record.
  const std::string good = record("ok.png", 1, 1, 1e-4, 2e-5);
  // An empty log means the case writes no log and names only its extra arguments.
  const struct {
    const char* what;
    std::string log;  // "" : no log
    std::vector<std::string> extra_args;
    int status;
    std::string err;
    size_t rows;  // results.csv rows without the header
  } cases[] = {
      {"foreign file and a good log", kLogHeader + good, {"notes.txt"}, 0,
       "sbmark-summary: warning: notes.txt:1: not an sbmark output log: the first line is not "
       "\"curve: N (1: linear, 2: ^2, 3: sqrt)\"; file skipped\n",
       1},
      {"a not a number", kLogHeader + std::string("im: x.png, wavSB: [1,1]\nacoef : -nan\nbcoef : 1\n\n") + good,
       {}, 0,
       "sbmark-summary: warning: obs/output_20261217_10_00_00.log:4: a is not a number: \"acoef : "
       "-nan\"; record skipped\n",
       1},
      {"unknown type and level", kLogHeader + record("x.png", 1, 7, 1, 1) + record("y.png", 40, 1, 1, 1) + good,
       {}, 0,
       "sbmark-summary: warning: obs/output_20261217_10_00_00.log:3: unknown subband type 7 (1 to "
       "4); record skipped\n"
       "sbmark-summary: warning: obs/output_20261217_10_00_00.log:7: unknown subband level 40 (1 "
       "to 30); record skipped\n",
       1},
      {"truncated last record", kLogHeader + good + "im: y.png, wavSB: [1,1]\nacoef : 0.0001", {}, 0,
       "sbmark-summary: warning: obs/output_20261217_10_00_00.log:7: the last record is "
       "incomplete (interrupted run); it is not used\n",
       1},
      {"the same file twice", kLogHeader + good, {"obs/output_20261217_10_00_00.log"}, 0,
       "sbmark-summary: warning: obs/output_20261217_10_00_00.log: the same file as "
       "obs/output_20261217_10_00_00.log was given before; counted once\n",
       1},
      {"the same log in two places", kLogHeader + good, {"copy/output_20261217_10_00_00.log"}, 0,
       "sbmark-summary: warning: copy/output_20261217_10_00_00.log: the same log (observer obs, "
       "session 20261217_10_00_00) as obs/output_20261217_10_00_00.log; counted once\n",
       1},
      {"nothing usable", "", {"notes.txt"}, 1,
       "sbmark-summary: warning: notes.txt:1: not an sbmark output log: the first line is not "
       "\"curve: N (1: linear, 2: ^2, 3: sqrt)\"; file skipped\n"
       "sbmark-summary: no usable records in the inputs; nothing written\n",
       0},
      {"unreadable input", kLogHeader + good, {"missing.log"}, 1,
       "sbmark-summary: missing.log: cannot read: No such file or directory\n"
       "sbmark-summary: nothing written\n",
       0},
  };
  // notes.txt, a foreign file, stays for every case; only obs, copy and out are rebuilt.
  write_file(dir / "notes.txt", "shopping list\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without an output folder, so a refused run can be checked to create none.
    system(("rm -rf " + quote(dir / "obs") + " " + quote(dir / "copy") + " " + quote(dir / "out")).c_str());
    mkdir((dir / "obs").c_str(), 0755);
    std::vector<std::string> args = {"-o", "out"};
    if (!c.log.empty()) {
      // The same log is written to obs and to copy, but copy is read only when a case names it.
      write_file(dir / "obs/output_20261217_10_00_00.log", c.log);
      args.push_back("obs/output_20261217_10_00_00.log");
      mkdir((dir / "copy").c_str(), 0755);
      write_file(dir / "copy/output_20261217_10_00_00.log", c.log);
    }
    // Under --observer obs, the copy gets the same observer and session as the original, so it is
    // a duplicate log. Without it, its observer would be the folder name, copy.
    if (c.extra_args.size() == 1 && c.extra_args[0].rfind("copy/", 0) == 0) args.push_back("--observer"), args.push_back("obs");
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const Outcome r = run(dir.path, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The newlines count the header plus the data rows.
    if (c.status == 0) {
      const std::string csv = read_file(dir / "out/results.csv");
      EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(c.rows + 1)) << csv;
    } else {
      // A refused run writes nothing: no output on standard output and no output folder.
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(exists(dir / "out"));
    }
  }
}

TEST(SummaryBadInput, OutputFolderAndUsage) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "obs").c_str(), 0755), 0);
  write_file(dir / "obs/output_20261217_10_00_00.log", kLogHeader + record("ok.png", 1, 1, 1e-4, 2e-5));
  // A plain file, to be refused as the output folder and as the parent of one.
  write_file(dir / "plain", "a file\n");
  const std::string log = "obs/output_20261217_10_00_00.log";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-o", "plain", log}, "sbmark-summary: plain is not a folder\n"},
      {{"-o", "plain/sub", log}, "sbmark-summary: cannot create the output folder plain/sub: Not a directory\n"},
      {{}, "sbmark-summary: no logs or folders given\nTry 'sbmark-summary --help'.\n"},
      {{"-x", log}, "sbmark-summary: unknown option -x\nTry 'sbmark-summary --help'.\n"},
      {{log, "-o"}, "sbmark-summary: option -o needs a value\nTry 'sbmark-summary --help'.\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(dir.path, c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // A failed run leaves earlier results as they were.
  ASSERT_EQ(run(dir.path, {"-o", "out", log}).status, 0);
  const std::string before = read_file(dir / "out/results.csv");
  EXPECT_EQ(run(dir.path, {"-o", "out", log, "nowhere.log"}).status, 1);
  EXPECT_EQ(read_file(dir / "out/results.csv"), before);

  // rfind at position 0 tests that the help text begins with the usage line.
  const Outcome help = run(dir.path, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: sbmark-summary [-o DIR] [--observer NAME] LOG_OR_FOLDER...\n", 0), 0u);
  EXPECT_EQ(help.err, "");
}

// The observer: the folder's name by default, --observer for what follows.
TEST(SummaryInputs, ObserverAndSession) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "obs").c_str(), 0755), 0);
  write_file(dir / "obs/output_20261217_10_00_00.log", kLogHeader + record("a.png", 2, 3, 1e-4, 2e-5));
  // A link back to the folder itself does not make the search go round.
  ASSERT_EQ(symlink("..", (dir / "obs/up").c_str()), 0);
  // This name does not follow the output_STAMP pattern, and its session 20261218_11_00_00 comes
  // from the time line.
  write_file(dir / "second.log", "curve: 1 (1: linear, 2: ^2, 3: sqrt)\ntime: 20261218_11_00_00\n" +
                               record("b.png", 2, 3, 3e-4, 4e-5));
  // --observer applies only to the inputs after it: obs keeps its folder name and second.log
  // becomes "Zoë, tester". The comma forces CSV quoting, and the non-ASCII letter passes through
  // as given.
  const Outcome r = run(dir.path, {"-o", "out", "obs", "--observer", "Zoë, tester", "second.log"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Rows are ordered by observer, and "Zoë, tester" comes first because Z sorts before o. Lines
  // end with CRLF.
  EXPECT_EQ(read_file(dir / "out/results.csv"),
            "observer,session,curve,image,level,type,a,b,source\r\n"
            "\"Zoë, tester\",20261218_11_00_00,1,b.png,2,3,0.000300000000,0.000040000000,second.log:3\r\n"
            "obs,20261217_10_00_00,1,a.png,2,3,0.000100000000,0.000020000000,obs/output_20261217_10_00_00.log:3\r\n");
  // Two observers with one record each. For a, the values 1e-4 and 3e-4 give mean 2e-4, sd
  // 1.414e-4 and se 1e-4. With t(0.975, 1) = 12.706, the interval is 2e-4 ± 1.2706e-3, that is
  // -0.00107 to 0.00147. Values have 12 significant digits.
  EXPECT_EQ(read_file(dir / "out/summary.csv"),
            "curve,level,type,observers,images,records,a_mean,a_sd,a_se,a_ci95_low,a_ci95_high,"
            "b_mean,b_sd,b_se,b_ci95_low,b_ci95_high\r\n"
            "1,2,3,2,2,2,0.0002,0.000141421356237,0.0001,-0.00107062047362,0.00147062047362,3e-05,"
            "1.41421356237e-05,1e-05,-9.70620473617e-05,0.000157062047362\r\n");
}

// outputRand logs named on the command line only cross-check the output log
// of the same observer and stamp.
TEST(SummaryInputs, GivenOutputRandLogsCrossCheck) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "obs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "rand").c_str(), 0755), 0);
  write_file(dir / "obs/output_20261217_10_00_00.log",
       kLogHeader + record("a.png", 1, 1, 1e-4, 2e-5) + record("b.png", 1, 2, 3e-4, 4e-5));
  // Lines read "im: name", a and b, separated by tabs. a.png agrees. b.png's b of 5e-5 differs
  // from the log's 4e-5, so a warning names both places. c.png has no record in the output log.
  write_file(dir / "rand/outputRand_20261217_10_00_00.log",
       "im: a.png\t0.000100000000\t0.000020000000\nim: b.png\t0.000300000000\t0.000050000000\n"
       "im: c.png\t0.000100000000\t0.000020000000\n");
  write_file(dir / "rand/outputRand_20261217_11_00_00.log", "");
  // --observer obs comes before the outputRand logs, so they get observer obs, the same as the
  // folder's output log.
  const Outcome r = run(dir.path, {"-o", "out", "obs", "--observer", "obs",
                                   "rand/outputRand_20261217_10_00_00.log",
                                   "rand/outputRand_20261217_11_00_00.log"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "sbmark-summary: warning: obs/output_20261217_10_00_00.log:7: a and b (0.000300000000, "
            "0.000040000000) disagree with rand/outputRand_20261217_10_00_00.log:2 (0.000300000000, "
            "0.000050000000)\n"
            "sbmark-summary: warning: rand/outputRand_20261217_10_00_00.log:3: image c.png has a and "
            "b but no record in obs/output_20261217_10_00_00.log\n"
            "sbmark-summary: warning: rand/outputRand_20261217_11_00_00.log: outputRand log without "
            "an output log of the same observer and stamp; not used\n");
  const std::string csv = read_file(dir / "out/results.csv");
  // The header and the two records of the output log.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);  // the outputRand logs add no rows
}

}  // namespace
