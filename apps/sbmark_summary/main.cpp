// sbmark-summary: gathers the logs of an sbmark experiment and writes its
// tables, threshold plot and report.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apps/sbmark_summary/summary.h"

namespace {

// Printed to stdout only when -h or --help comes before "--" and before any argument that already
// ended the run with an error; the program then exits with status 0 without reading anything.
const char kUsage[] =
    "Usage: sbmark-summary [-o DIR] [--observer NAME] LOG_OR_FOLDER...\n"
    "\n"
    "Summarises an sbmark experiment: every output_*.log file given, or found in\n"
    "the folders given (searched recursively), is read; the thresholds a and b\n"
    "are averaged per curve type, subband level and subband type over images and\n"
    "observers, with 95 % confidence intervals from Student's t.\n"
    "\n"
    "Options:\n"
    "  -o DIR           output folder (default: sbmark-summary), created if needed\n"
    "  --observer NAME  observer of the inputs that follow (default: the name of\n"
    "                   the folder holding each log)\n"
    "  -h, --help       this text\n"
    "\n"
    "Each log is one session of its observer, named by its time stamp.  The\n"
    "outputRand_*.log of the same stamp, beside a log or given, is used only to\n"
    "cross-check a and b.  Each observer counts once: the mean of an observer's\n"
    "records first, then across observers (across records with one observer).\n"
    "\n"
    "Writes, in the output folder (each file complete or not at all):\n"
    "  results.csv     one row per validated image: observer, session, curve,\n"
    "                  image, level, type, a, b, source (file:line)\n"
    "  summary.csv     per curve, level and type: observers, images, records;\n"
    "                  mean, sd, se and 95 % interval of a and of b (empty\n"
    "                  when a single value leaves them undefined)\n"
    "  thresholds.svg  mean a and b against subband level, a line per type\n"
    "  report.html     the plot and the tables on one self-contained page\n"
    "and prints the summary as a table.  Problems in the inputs (foreign files,\n"
    "malformed or truncated records, duplicate logs) are reported as warnings\n"
    "naming file and line, and the rest is used.\n"
    "\n"
    "Exit status: 0 on success; 1 when an input cannot be read, nothing usable\n"
    "remains, or the output folder cannot be written.\n";

// Prints the message and a pointer to --help on stderr and returns 1, so that main can return it
// directly as its exit status.
int usage_error(const std::string& message) {
  fprintf(stderr, "sbmark-summary: %s\nTry 'sbmark-summary --help'.\n", message.c_str());
  return 1;
}

// Output files are written under temporary names in the output folder and
// renamed when all of them are complete, so a failed run leaves no partial
// file behind.
class Outputs {
 public:
  explicit Outputs(std::string dir) : dir_(std::move(dir)) {}
  // Removes every temporary file still listed. After a successful commit the list is empty, so
  // nothing renamed is removed; after any failure the temporary files written so far are unlinked.
  ~Outputs() {
    for (const auto& t : temps_) unlink(t.second.c_str());
  }
  // Writes text to a fresh temporary file such as DIR/.results.csv.a1B2c3. Its path is recorded
  // before any data is written, so the destructor removes it even when writing fails.
  bool add(const std::string& name, const std::string& text) {
    std::string tmpl = dir_ + "/." + name + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkstemp replaces the six X characters in buf in place, so buf.data() then holds the real
    // temporary name.
    const int fd = mkstemp(buf.data());
    if (fd < 0) return fail(name);
    temps_.push_back({name, buf.data()});
    FILE* f = fdopen(fd, "wb");
    if (!f) {
      // fdopen failed, so the descriptor is not owned by any stream and must be closed here. On
      // success, fclose closes it.
      close(fd);
      return fail(name);
    }
    // The checks short-circuit at the first failure. fsync makes the data reach the disk before
    // commit renames the file.
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0 &&
                         fsync(fileno(f)) == 0;
    // errno is saved before fclose, which may overwrite it. If the write, flush or sync failed,
    // that error is reported; if only fclose failed, fclose's own error is reported.
    const int saved = errno;
    if (fclose(f) != 0 || !written) {
      errno = written ? errno : saved;
      return fail(name);
    }
    // mkstemp makes the file private; results are ordinary files.
    const mode_t mask = umask(0);
    umask(mask);
    // Gives the file the mode a normal creation would: with umask 022 the mode is 0644. The result
    // of chmod is not checked, so a failure leaves the file private.
    chmod(temps_.back().second.c_str(), 0666 & ~mask);
    return true;
  }
  // Renames the files in the order they were added and stops at the first rename that fails.
  bool commit() {
    for (const auto& [name, temp] : temps_)
      if (rename(temp.c_str(), (dir_ + "/" + name).c_str()) != 0) return fail(name);
    temps_.clear();
    return true;
  }

 private:
  // Reports the current errno, so every caller must reach this while errno still holds the failing
  // call's error.
  bool fail(const std::string& name) {
    fprintf(stderr, "sbmark-summary: cannot write %s/%s: %s\n", dir_.c_str(), name.c_str(),
            strerror(errno));
    return false;
  }
  std::string dir_;
  // Each entry pairs a final file name with its temporary path.
  std::vector<std::pair<std::string, std::string>> temps_;
};

// Runs one of the CSV writers into a memory stream and returns what it wrote. If the stream cannot
// be opened, the result is an empty string, and that empty text is what add then writes.
std::string to_text(void (*write)(FILE*, const sbmark::Experiment&), const sbmark::Experiment& e) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) return "";
  write(f, e);
  // open_memstream sets data and size only when the stream is flushed or closed, so the stream
  // must be closed before they are read.
  fclose(f);
  std::string text(data, size);
  free(data);
  return text;
}

}  // namespace

// Parses the arguments, gathers every input into one Experiment, and stops before writing if there
// are any errors or no records. It then writes all four files so that they appear together, and
// prints the table last.
int main(int argc, char** argv) {
  // An empty observer means each log's observer is the name of its folder.
  std::string out_dir = "sbmark-summary", observer;
  // Each input is paired with the --observer value in force when it appears, so an --observer
  // option affects only the inputs after it.
  std::vector<std::pair<std::string, std::string>> inputs;  // path, observer
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (!options_done && (arg == "-h" || arg == "--help")) {
      fputs(kUsage, stdout);
      return 0;
    }
    // The value is taken as it is, even when it begins with '-'. A later -o or --observer replaces
    // an earlier one.
    if (!options_done && (arg == "-o" || arg == "--observer")) {
      if (i + 1 == argc) return usage_error("option " + arg + " needs a value");
      std::string value = argv[++i];
      if (value.empty()) return usage_error("option " + arg + " needs a non-empty value");
      (arg == "-o" ? out_dir : observer) = value;
      continue;
    }
    if (!options_done && arg == "--") {
      options_done = true;
      continue;
    }
    // A lone "-" is not an option: it is taken as an input path.
    if (!options_done && arg.size() > 1 && arg[0] == '-') return usage_error("unknown option " + arg);
    inputs.push_back({arg, observer});
  }
  if (inputs.empty()) return usage_error("no logs or folders given");

  sbmark::Experiment e;
  // finish must run after every add, because it matches outputRand logs given on the command line
  // against all the output logs and builds order and the summary.
  for (const auto& [path, obs] : inputs) e.add(path, obs);
  e.finish();
  // Warnings are printed even when errors follow.
  for (const std::string& w : e.warnings) fprintf(stderr, "sbmark-summary: warning: %s\n", w.c_str());
  // Any error, such as an input that cannot be read, stops the run before the output folder is
  // touched.
  if (!e.errors.empty()) {
    for (const std::string& m : e.errors) fprintf(stderr, "sbmark-summary: %s\n", m.c_str());
    fprintf(stderr, "sbmark-summary: nothing written\n");
    return 1;
  }
  if (e.records.empty()) {
    fprintf(stderr, "sbmark-summary: no usable records in the inputs; nothing written\n");
    return 1;
  }

  // Only the last folder of the path is created, since mkdir does not create parents. An existing
  // path that is not a folder is refused.
  struct stat st;
  if (stat(out_dir.c_str(), &st) != 0) {
    if (mkdir(out_dir.c_str(), 0777) != 0) {
      fprintf(stderr, "sbmark-summary: cannot create the output folder %s: %s\n", out_dir.c_str(),
              strerror(errno));
      return 1;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    fprintf(stderr, "sbmark-summary: %s is not a folder\n", out_dir.c_str());
    return 1;
  }
  // The plot is built once: it is written to its own file and also embedded in the report.
  const std::string svg = sbmark::thresholds_svg(e);
  Outputs out(out_dir);
  // The first failure stops the chain. out's destructor then removes every temporary file, so no
  // output file appears.
  if (!out.add("results.csv", to_text(sbmark::write_results_csv, e)) ||
      !out.add("summary.csv", to_text(sbmark::write_summary_csv, e)) ||
      !out.add("thresholds.svg", svg) || !out.add("report.html", sbmark::report_html(e, svg)) ||
      !out.commit())
    return 1;

  // The table is printed only after every file has been renamed into place.
  sbmark::print_table(stdout, e);
  printf("\nWritten to %s/: results.csv, summary.csv, thresholds.svg, report.html\n", out_dir.c_str());
  // Flushing stdout catches a write error, such as a closed pipe, that printf alone would not
  // report, and turns it into exit status 1.
  return fflush(stdout) == 0 ? 0 : 1;
}
