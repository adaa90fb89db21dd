// Gathering the logs of an experiment and summarising them.
#include "apps/sbmark_summary/summary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "apps/sbmark/log_reader.h"
#include "math/special.h"

namespace fs = std::filesystem;

namespace sbmark {

namespace {

// The name of the folder that holds `path`, without resolving links.
std::string folder_name(const std::string& path) {
  std::error_code ec;
  // The error code is ignored. The path is made absolute and normalised without touching the disk,
  // so logs/alice/../bob/x.log gives the folder name bob.
  fs::path p = fs::absolute(fs::path(path), ec).lexically_normal();
  std::string name = p.parent_path().filename().string();
  // A file directly under the root has an empty parent name, which is reported as "/".
  return name.empty() ? "/" : name;
}

std::string canonical_path(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::canonical(fs::path(path), ec);
  // If the path cannot be resolved, it is returned unchanged, so it still serves as a key in the
  // sets and maps.
  return ec ? path : p.string();
}

// Replaces the last component of path with name. A path without a slash gives name alone, in the
// current folder.
std::string join_dir(const std::string& path, const std::string& name) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

}  // namespace

// Computes the sample standard deviation (dividing by n - 1), the standard error, and a 95 %
// interval from Student's t with n - 1 degrees of freedom. For example, {1, 2, 3} gives mean 2, sd
// 1, se 0.577 and, with t 4.303, the interval 2 ± 2.48.
Stats describe(const std::vector<double>& xs) {
  Stats s;
  s.n = xs.size();
  // No values leaves every statistic NaN. One value defines only the mean.
  if (s.n == 0) {
    s.mean = s.sd = s.se = s.low = s.high = NAN;
    return s;
  }
  double sum = 0;
  for (double x : xs) sum += x;
  s.mean = sum / static_cast<double>(s.n);
  if (s.n == 1) {
    s.sd = s.se = s.low = s.high = NAN;
    return s;
  }
  double squares = 0;
  for (double x : xs) squares += (x - s.mean) * (x - s.mean);
  const double df = static_cast<double>(s.n - 1);
  s.sd = std::sqrt(squares / df);
  s.se = s.sd / std::sqrt(static_cast<double>(s.n));
  const double half = student_t_quantile(0.975, df) * s.se;
  s.low = s.mean - half;
  s.high = s.mean + half;
  return s;
}

void Experiment::warn(const std::string& where, const std::string& message) {
  warnings.push_back(where + ": " + message);
}

// Reads a whole file into *text.  A file that does not start like an output
// log is read only up to `limit_if_foreign` bytes (0: no limit).
bool Experiment::read(const std::string& path, std::string* text, size_t limit_if_foreign) {
  // text is cleared first, so on failure it may hold part of the file.
  text->clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    errors.push_back(path + ": cannot read: " + strerror(errno));
    return false;
  }
  char chunk[65536];
  size_t n;
  bool failed = false;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    text->append(chunk, n);
    // The check runs after each chunk once the size limit is reached. A file that does not look
    // like an output log is therefore read at most one 64 KiB chunk past the limit, while a
    // smaller file is read whole.
    if (limit_if_foreign && text->size() >= limit_if_foreign && !may_be_output_log(*text)) break;
  }
  if (ferror(f)) failed = true;
  // errno is saved before fclose, which may overwrite it.
  const int saved = errno;
  fclose(f);
  if (failed) {
    errors.push_back(path + ": cannot read: " + strerror(saved));
    return false;
  }
  return true;
}

// A path that does not exist, or whose status cannot be read, is recorded as an error, which makes
// main write nothing.
void Experiment::add(const std::string& path, const std::string& observer) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (ec || !fs::exists(st)) {
    errors.push_back(path + ": cannot read: " +
                     (ec ? ec.message() : std::string("No such file or directory")));
    return;
  }
  // A file named explicitly is read whatever its name.
  if (!fs::is_directory(st)) {
    add_file(path, observer, true);
    return;
  }
  // A folder reached again (through a link to a folder above it) is not
  // searched twice: the search always ends.
  if (!visited_dirs_.insert(canonical_path(path)).second) return;
  std::vector<std::string> names;
  // Entries are gathered and then sorted, so the search order and the order of the warnings do not
  // depend on the order the folder lists them in.
  for (fs::directory_iterator it(fs::path(path), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Any error while listing ends this folder with an error, and none of its entries are read.
  if (ec) {
    errors.push_back(path + ": cannot read the folder: " + ec.message());
    return;
  }
  std::sort(names.begin(), names.end());
  // The prefix avoids a doubled slash when the folder path already ends in one.
  const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  for (const std::string& name : names) {
    const std::string child = prefix + name;
    std::error_code child_ec;
    // The child's error code is ignored, so an entry whose status cannot be read is treated as a
    // file.
    if (fs::is_directory(fs::status(fs::path(child), child_ec))) {
      add(child, observer);
      continue;
    }
    bool rand = false;
    // A name is also accepted when it has the form output_*.log with at least one character
    // between "output_" (7) and ".log" (4), so output_.log is rejected.
    const bool log_name = !log_name_stamp(name, &rand).empty() ||
                          (name.rfind("output_", 0) == 0 && name.size() > 11 &&
                           name.substr(name.size() - 4) == ".log");
    // Folders also hold images, playlists and outputRand logs; only output
    // logs are read from them (outputRand logs beside them are cross-checks).
    if (log_name && !rand) add_file(child, observer, false);
  }
}

// outputRand logs named explicitly are held until finish, because their output log may be added
// later. Every other file goes straight to add_output_log.
void Experiment::add_file(const std::string& path, const std::string& observer, bool explicit_file) {
  bool rand = false;
  const std::string stamp = log_name_stamp(path, &rand);
  if (rand && explicit_file) {
    explicit_rand_.push_back({path, observer.empty() ? folder_name(path) : observer, stamp});
    return;
  }
  add_output_log(path, observer);
}

void Experiment::add_output_log(const std::string& path, const std::string& observer_option) {
  InputLog log;
  log.path = path;
  log.observer = observer_option.empty() ? folder_name(path) : observer_option;
  const std::string canonical = canonical_path(path);
  // The same file, even when reached through another path, is caught by its canonical path before
  // it is read and counted only once.
  if (auto seen = file_index_.find(canonical); seen != file_index_.end()) {
    warn(path, "the same file as " + logs[seen->second].path + " was given before; counted once");
    return;
  }
  // buffer_ is reused for every output log. Files that do not look like logs are read only to
  // about the 4096-byte limit.
  if (!read(path, &buffer_, 4096)) return;
  OutputLog parsed = parse_output_log(buffer_);
  for (const LogNote& n : parsed.notes)
    warn(n.line ? path + ":" + std::to_string(n.line) : path,
         n.message + (parsed.recognised ? "" : "; file skipped"));
  log.curve = parsed.curve;
  log.session = parsed.stamp;
  // first is set even for skipped logs, but count is set only for used ones.
  log.first = records.size();
  if (!parsed.recognised) {
    log.status = "skipped: not an sbmark output log";
  } else if (parsed.curve < 1 || parsed.curve > 3) {
    log.status = "skipped: unknown curve type " + std::to_string(parsed.curve);
  } else {
    log.status = "used";
    // The key is (observer, session), so two different files with the same session stamp for the
    // same observer count once. The first one keeps the entry.
    auto [seen, fresh] = session_index_.try_emplace({log.observer, log.session}, logs.size());
    if (!fresh) {
      const InputLog& other = logs[seen->second];
      warn(path, "the same log (observer " + log.observer + ", session " + log.session + ") as " +
                     other.path + "; counted once");
      log.status = "skipped: duplicate of " + other.path;
    }
  }
  if (log.status == "used") {
    const unsigned index = static_cast<unsigned>(logs.size());
    for (LogRecord& r : parsed.records)
      records.push_back({std::move(r.image), std::move(r.a_text), std::move(r.b_text), r.a, r.b,
                         r.level, r.type, r.line, index});
    log.count = records.size() - log.first;
  }
  // Skipped logs are indexed too, so giving the same file again produces the "counted once"
  // warning.
  file_index_.emplace(canonical, logs.size());
  logs.push_back(log);
  if (log.status != "used") return;

  // The outputRand log of the same run, when it lies beside the output log.
  bool rand = false;
  std::string stamp = log_name_stamp(path, &rand);
  // The stamp comes from the file name when it has one. Otherwise the session stamp read from the
  // contents is used.
  if (stamp.empty() || rand) stamp = log.session;
  const std::string rand_path = join_dir(path, "outputRand_" + stamp + ".log");
  std::error_code ec;
  // The cross-check runs only when the file exists as a regular file. logs.back() is the log just
  // added.
  if (fs::is_regular_file(fs::path(rand_path), ec)) cross_check(logs.back(), rand_path);
}

void Experiment::cross_check(const InputLog& log, const std::string& rand_path) {
  const std::string canonical = canonical_path(rand_path);
  // Each outputRand log is checked only once, even when several output logs lead to it.
  if (!checked_rand_.insert(canonical).second) return;
  std::string text;
  if (!read(rand_path, &text, 0)) return;
  rand_inputs.push_back(rand_path);
  const RandLog rand = parse_rand_log(text);
  for (const LogNote& n : rand.notes) warn(rand_path + ":" + std::to_string(n.line), n.message);
  if (!rand.recognised) return;
  std::multimap<std::string, const RandEntry*> by_name;
  // An image may be listed several times. A record agrees when any of its entries has exactly the
  // same a and b values.
  for (const RandEntry& e : rand.entries) by_name.emplace(e.image, &e);
  std::set<std::string> logged;
  for (size_t i = log.first; i < log.first + log.count; i++) {
    const Record& r = records[i];
    logged.insert(r.image);
    auto [lo, hi] = by_name.equal_range(r.image);
    if (lo == hi) {
      warn(log.path + ":" + std::to_string(r.line),
           "image " + r.image + " is not listed in " + rand_path);
      continue;
    }
    bool agrees = false;
    for (auto it = lo; it != hi; ++it) agrees = agrees || (it->second->a == r.a && it->second->b == r.b);
    // A disagreement is reported against the first entry for that image.
    if (!agrees)
      warn(log.path + ":" + std::to_string(r.line),
           "a and b (" + r.a_text + ", " + r.b_text + ") disagree with " + rand_path + ":" +
               std::to_string(lo->second->line) + " (" + lo->second->a_text + ", " +
               lo->second->b_text + ")");
  }
  // Entries whose a and b are both zero are not expected to have a record.
  for (const RandEntry& e : rand.entries)
    if ((e.a != 0 || e.b != 0) && !logged.count(e.image))
      warn(rand_path + ":" + std::to_string(e.line),
           "image " + e.image + " has a and b but no record in " + log.path);
}

void Experiment::finish() {
  // outputRand logs named on the command line: matched by observer and stamp.
  for (const PendingRand& r : explicit_rand_) {
    // Only used output logs are in session_index_, so an outputRand log matching only a skipped
    // log is not used.
    auto match = session_index_.find({r.observer, r.stamp});
    if (match != session_index_.end()) {
      cross_check(logs[match->second], r.path);
    } else {
      warn(r.path, "outputRand log without an output log of the same observer and stamp; not used");
    }
  }

  order.resize(logs.size());
  for (unsigned i = 0; i < logs.size(); i++) order[i] = i;
  // stable_sort keeps logs with an equal observer, session and path in their input order.
  std::stable_sort(order.begin(), order.end(), [&](unsigned x, unsigned y) {
    return std::tie(logs[x].observer, logs[x].session, logs[x].path) <
           std::tie(logs[y].observer, logs[y].session, logs[y].path);
  });

  // Per group and observer: sums in the order of results.csv, records and
  // images; a single observer's record values kept for the second pass.
  struct PerObserver {
    double a_sum = 0, b_sum = 0;
    size_t n = 0;
  };
  struct Group {
    std::map<std::string, PerObserver> observers;
    std::set<std::string> images;
    std::vector<double> a, b;  // record values in order
    size_t records = 0;
  };
  std::map<std::tuple<int, int, int>, Group> groups;
  for (unsigned li : order) {
    const InputLog& log = logs[li];
    for (size_t i = log.first; i < log.first + log.count; i++) {
      const Record& r = records[i];
      Group& g = groups[{log.curve, r.level, r.type}];
      PerObserver& o = g.observers[log.observer];
      o.a_sum += r.a;
      o.b_sum += r.b;
      o.n++;
      g.images.insert(r.image);
      g.records++;
      // Record values are kept only while the group has a single observer. Once a second observer
      // appears, the per-observer means are used instead.
      if (g.observers.size() == 1) {
        g.a.push_back(r.a);
        g.b.push_back(r.b);
      }
    }
  }
  summary.clear();
  per_observer.clear();
  for (auto& [key, g] : groups) {
    auto [curve, level, type] = key;
    std::vector<double> a, b;
    // Each observer contributes one mean, in name order, whatever its number of records. For
    // example, A with 1 and 3 and B with 5 give the values 2 and 5, and a mean of 3.5.
    if (g.observers.size() > 1) {
      for (const auto& [name, o] : g.observers) {
        a.push_back(o.a_sum / static_cast<double>(o.n));
        b.push_back(o.b_sum / static_cast<double>(o.n));
      }
    } else {
      a = std::move(g.a);
      b = std::move(g.b);
    }
    // Summary rows follow the map's key order: curve, then level, then type, ascending.
    summary.push_back({curve, level, type, g.observers.size(), g.images.size(), g.records,
                       describe(a), describe(b)});
    for (const auto& [name, o] : g.observers)
      per_observer.push_back({name, curve, level, type, o.n, o.a_sum / static_cast<double>(o.n),
                              o.b_sum / static_cast<double>(o.n)});
  }
  // The per-observer rows are regrouped by observer first, then by curve, level and type.
  std::stable_sort(per_observer.begin(), per_observer.end(),
                   [](const ObserverRow& x, const ObserverRow& y) {
                     return std::tie(x.observer, x.curve, x.level, x.type) <
                            std::tie(y.observer, y.curve, y.level, y.type);
                   });
}

}  // namespace sbmark
