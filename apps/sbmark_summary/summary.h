// The analysis of an sbmark experiment: every output log of every observer
// gathered, thresholds a and b summarised per subband with confidence
// intervals, and the tables, plot and report that sbmark-summary writes.
//
// Inputs are output logs and folders holding them (searched recursively,
// names in sorted order).  The observer of a log is the name of the folder
// that holds it unless one is given; the session is the log's time stamp.
// The outputRand log of the same stamp beside an output log (or given
// explicitly) serves only as a cross-check of a and b.
//
// Statistics per (curve, level, type): each observer counts once (the mean of
// the observer's records first, then across observers); with a single
// observer, across that observer's records.  The 95 % interval is
// mean +- t(0.975, n - 1) * sd / sqrt(n) with Student's t; n = 1 has no
// standard deviation and no interval (NaN here, empty in the tables).  Sums
// run in the order of results.csv.
#ifndef QEL_APPS_SBMARK_SUMMARY_SUMMARY_H
#define QEL_APPS_SBMARK_SUMMARY_SUMMARY_H

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sbmark {

// One output log that was read (used or not).
struct InputLog {
  std::string path;      // as given or found
  std::string observer;
  std::string session;   // the stamp, "" when not a log
  int curve = 0;
  size_t first = 0, count = 0;  // its records in Experiment::records
  std::string status;    // "used", or why not
};

struct Record {
  std::string image, a_text, b_text;
  double a = 0, b = 0;
  int level = 0, type = 0, line = 0;
  unsigned log = 0;  // index in Experiment::logs
};

struct Stats {
  size_t n = 0;
  double mean = 0, sd = 0, se = 0, low = 0, high = 0;  // NaN where undefined
};

// A row of summary.csv.
struct SummaryRow {
  int curve, level, type;
  size_t observers, images, records;
  Stats a, b;
};

// A row of the per-observer table: the observer's own mean.
struct ObserverRow {
  std::string observer;
  int curve, level, type;
  size_t records;
  double a_mean, b_mean;
};

// Mean, sample standard deviation, standard error and 95 % Student's t
// interval of xs, summed in order.
Stats describe(const std::vector<double>& xs);

class Experiment {
 public:
  // Reads a file or folder.  `observer` "" means the name of the folder
  // holding each log.  Problems with the content become warnings; an input
  // that cannot be read becomes an error.
  void add(const std::string& path, const std::string& observer);
  // Cross-checks explicitly given outputRand logs, orders the logs by
  // observer and session, and computes the tables.
  void finish();

  std::vector<InputLog> logs;     // in the order read; `order` sorts them
  std::vector<unsigned> order;    // logs by (observer, session, path)
  std::deque<Record> records;  // grows without moving what it holds
  std::vector<SummaryRow> summary;
  std::vector<ObserverRow> per_observer;
  std::vector<std::string> warnings, errors;
  std::vector<std::string> rand_inputs;  // outputRand logs read for the cross-check

 private:
  void add_file(const std::string& path, const std::string& observer, bool explicit_file);
  void add_output_log(const std::string& path, const std::string& observer);
  void cross_check(const InputLog& log, const std::string& rand_path);
  bool read(const std::string& path, std::string* text, size_t limit_if_foreign);
  void warn(const std::string& where, const std::string& message);

  struct PendingRand {
    std::string path, observer, stamp;
  };
  std::vector<PendingRand> explicit_rand_;
  std::unordered_map<std::string, size_t> file_index_;  // canonical path -> log, every log read
  std::map<std::pair<std::string, std::string>, size_t> session_index_;  // used logs by (observer, session)
  std::set<std::string> checked_rand_;
  std::set<std::string> visited_dirs_;
  std::string buffer_;
};

// The four outputs and the table on standard output.
void write_results_csv(FILE* f, const Experiment& e);
void write_summary_csv(FILE* f, const Experiment& e);
std::string thresholds_svg(const Experiment& e);
std::string report_html(const Experiment& e, const std::string& svg);
void print_table(FILE* f, const Experiment& e);

// RFC 4180 field: quoted when it holds a comma, quote, CR or LF.
std::string csv_field(const std::string& s);

}  // namespace sbmark

#endif  // QEL_APPS_SBMARK_SUMMARY_SUMMARY_H
