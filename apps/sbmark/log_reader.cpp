// Parsers of sbmark's output and outputRand logs.
#include "apps/sbmark/log_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>

namespace sbmark {

namespace {

// One line of a log with its terminator stripped.
struct Line {
  std::string_view text;  // without the line feed (and a carriage return before it)
  bool terminated;        // a line feed followed
};

// A final line feed opens no empty line, since the loop stops when at reaches the end: "a\n\nb"
// gives "a" and "" (terminated) and "b" (not terminated); empty text gives no lines.
std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    const bool terminated = nl != std::string_view::npos;
    if (!terminated) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    // Only one carriage return is removed, so CRLF files read like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line, terminated});
    at = nl + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr clamps to the length, so a string shorter than the prefix compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A decimal int with an optional minus sign, nothing else.
bool parse_int(std::string_view s, int* value) {
  bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  // At most 9 digits keeps v below 10^9, inside int; a lone "-" fails because an empty digit
  // string is rejected.
  if (!all_digits(s) || s.size() > 9) return false;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  *value = negative ? -v : v;
  return true;
}

// A finite number written in decimal, the whole of s.
bool parse_number(std::string_view s, double* value) {
  // The character whitelist excludes spaces, "nan", "inf" and hexadecimal forms, all of which
  // strtod would otherwise accept.
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  std::string copy(s);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(copy.c_str(), &end);
  // The whole copy must be consumed: "1.2.3" stops early and is rejected, and "1e999" overflows to
  // infinity and is rejected by isfinite.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string quoted(std::string_view s) {
  constexpr size_t kShown = 60;
  std::string q = "\"";
  q += s.substr(0, kShown);
  // Long text is cut to its first 60 characters followed by "..." in the notes.
  if (s.size() > kShown) q += "...";
  return q + "\"";
}

// Exactly 17 characters: digit runs of 8, 2, 2 and 2 separated by underscores at positions 8, 11
// and 14.
bool parse_stamp(std::string_view s) {
  // YYYYMMDD_hh_mm_ss
  return s.size() == 17 && all_digits(s.substr(0, 8)) && s[8] == '_' &&
         all_digits(s.substr(9, 2)) && s[11] == '_' && all_digits(s.substr(12, 2)) &&
         s[14] == '_' && all_digits(s.substr(15, 2));
}

constexpr std::string_view kCurvePrefix = "curve: ";
constexpr std::string_view kCurveSuffix = " (1: linear, 2: ^2, 3: sqrt)";

// "im: <name>, wavSB: [<level>,<type>]"; the name is everything up to the
// last ", wavSB: [", so names with commas stay whole.
bool parse_header(std::string_view s, LogRecord* r) {
  if (!starts_with(s, "im: ")) return false;
  const size_t at = s.rfind(", wavSB: [");
  // The header must end with ']' after the last ", wavSB: [" marker.
  if (at == std::string_view::npos || at < 4 || s.back() != ']') return false;
  r->image = std::string(s.substr(4, at - 4));
  // at + 10 skips the 10 characters of ", wavSB: [": "im: a, b.png, wavSB: [2,3]" gives image "a,
  // b.png", level 2, type 3.
  std::string_view band = s.substr(at + 10);
  band.remove_suffix(1);
  const size_t comma = band.find(',');
  // Spaces inside the brackets make parse_int fail, so "[2, 3]" is rejected.
  return comma != std::string_view::npos && parse_int(band.substr(0, comma), &r->level) &&
         parse_int(band.substr(comma + 1), &r->type);
}

}  // namespace

bool may_be_output_log(std::string_view start) {
  // Only as much of "curve: " as start holds must match: "" and "cur" give true, "im: " gives
  // false.
  return starts_with(start, kCurvePrefix.substr(0, std::min(start.size(), kCurvePrefix.size())));
}

OutputLog parse_output_log(std::string_view text) {
  OutputLog log;
  const std::vector<Line> lines = split_lines(text);
  auto note = [&](int line, std::string message) { log.notes.push_back({line, std::move(message)}); };

  // Header.
  std::string_view first = lines.empty() ? std::string_view() : lines[0].text;
  // The curve number is what lies between "curve: " and the fixed suffix; the size check demands
  // at least one character there, as in "curve: 2 (1: linear, 2: ^2, 3: sqrt)".
  if (!starts_with(first, kCurvePrefix) || first.size() <= kCurvePrefix.size() + kCurveSuffix.size() ||
      first.substr(first.size() - kCurveSuffix.size()) != kCurveSuffix ||
      !parse_int(first.substr(kCurvePrefix.size(),
                              first.size() - kCurvePrefix.size() - kCurveSuffix.size()),
                 &log.curve)) {
    note(1, "not an sbmark output log: the first line is not \"curve: N (1: linear, 2: ^2, 3: sqrt)\"");
    return log;
  }
  if (lines.size() < 2 || !starts_with(lines[1].text, "time: ") ||
      !parse_stamp(lines[1].text.substr(6)) || !lines[1].terminated) {
    note(2, "not an sbmark output log: the second line is not \"time: YYYYMMDD_hh_mm_ss\"");
    return log;
  }
  // The log counts as recognised, stamp included, before the curve range is checked, so an unknown
  // curve still returns a recognised log but no records.
  log.recognised = true;
  log.stamp = std::string(lines[1].text.substr(6));
  if (log.curve < 1 || log.curve > 3) {
    note(1, "unknown curve type " + std::to_string(log.curve) + " (1, 2 or 3); the log is not used");
    return log;
  }

  // Records.
  const size_t n = lines.size();
  size_t i = 2;
  while (i < n) {
    const Line& im = lines[i];
    const int line_no = static_cast<int>(i) + 1;
    if (im.text.empty() && im.terminated) {
      i++;
      continue;
    }
    if (!starts_with(im.text, "im: ")) {
      note(line_no, "line outside any record: " + quoted(im.text));
      i++;
      continue;
    }
    // A record needs its three lines, each ended by a line feed: sbmark
    // flushes whole records, so anything shorter at the end of the file is
    // the partial record of an interrupted run.
    size_t have = 0;
    // Counts the record's lines: counting stops at an unterminated line or at a new "im: " line
    // after the first, so "im: ...", "acoef : 1", "im: ..." gives have = 2.
    while (have < 3 && i + have < n && lines[i + have].terminated &&
           (have == 0 || !starts_with(lines[i + have].text, "im: ")))
      have++;
    if (have < 3) {
      // Only the last line can lack its line feed.
      const bool at_end = i + have == n || (!lines[i + have].terminated &&
                                            (have == 0 || !starts_with(lines[i + have].text, "im: ")));
      if (at_end) {
        note(line_no, "the last record is incomplete (interrupted run); it is not used");
        break;
      }
      note(line_no, "record without its \"acoef :\" and \"bcoef :\" lines; skipped");
      // have is at least 1 here, because have = 0 means the current line is unterminated and thus
      // at the end; the scan resumes at the next "im: " line.
      i += have;
      continue;
    }
    // The index moves past the whole record before it is checked, so each skip below drops all
    // three lines.
    i += 3;
    LogRecord r;
    r.line = line_no;
    const std::string_view a_line = lines[i - 2].text, b_line = lines[i - 1].text;
    if (!parse_header(im.text, &r)) {
      note(line_no, "malformed record line " + quoted(im.text) +
                        " (expected \"im: NAME, wavSB: [LEVEL,TYPE]\"); skipped");
      continue;
    }
    // Offset 8 is the length of "acoef : " (and of "bcoef : " below).
    if (!starts_with(a_line, "acoef : ") || !parse_number(a_line.substr(8), &r.a)) {
      note(line_no + 1, "a is not a number: " + quoted(a_line) + "; record skipped");
      continue;
    }
    if (!starts_with(b_line, "bcoef : ") || !parse_number(b_line.substr(8), &r.b)) {
      note(line_no + 2, "b is not a number: " + quoted(b_line) + "; record skipped");
      continue;
    }
    if (r.level < 1 || r.level > kMaxLevel) {
      note(line_no, "unknown subband level " + std::to_string(r.level) + " (1 to " +
                        std::to_string(kMaxLevel) + "); record skipped");
      continue;
    }
    if (r.type < 1 || r.type > 4) {
      note(line_no, "unknown subband type " + std::to_string(r.type) + " (1 to 4); record skipped");
      continue;
    }
    // The coefficients are kept as written next to their parsed values.
    r.a_text = std::string(a_line.substr(8));
    r.b_text = std::string(b_line.substr(8));
    log.records.push_back(std::move(r));
  }
  return log;
}

RandLog parse_rand_log(std::string_view text) {
  RandLog log;
  const std::vector<Line> lines = split_lines(text);
  // Empty text counts as recognised, with no entries and no notes.
  log.recognised = lines.empty() || starts_with(lines[0].text, "im: ");
  if (!log.recognised) {
    log.notes.push_back({1, "not an sbmark outputRand log: the first line does not start with \"im: \""});
    return log;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string_view s = lines[i].text;
    const int line_no = static_cast<int>(i) + 1;
    if (s.empty() && lines[i].terminated) continue;
    // The last two tabs delimit a and b, so names may contain tabs: "im: x\ty\t1\t2" gives name
    // "x\ty", a "1" and b "2".
    const size_t t2 = s.rfind('\t');
    // t2 = 0 is excluded so that t2 - 1 cannot wrap around.
    const size_t t1 = t2 == std::string_view::npos || t2 == 0 ? std::string_view::npos
                                                               : s.rfind('\t', t2 - 1);
    RandEntry e;
    // An unterminated line is reported as malformed even when its fields parse.
    if (!lines[i].terminated || !starts_with(s, "im: ") || t1 == std::string_view::npos ||
        t1 < 4 || !parse_number(s.substr(t1 + 1, t2 - t1 - 1), &e.a) ||
        !parse_number(s.substr(t2 + 1), &e.b)) {
      log.notes.push_back({line_no, "malformed line " + quoted(s) + " (expected \"im: NAME<tab>A<tab>B\")"});
      continue;
    }
    // The name runs from after "im: " to the first of the two tabs; t1 = 4 gives an empty name.
    e.image = std::string(s.substr(4, t1 - 4));
    e.a_text = std::string(s.substr(t1 + 1, t2 - t1 - 1));
    e.b_text = std::string(s.substr(t2 + 1));
    e.line = line_no;
    log.entries.push_back(std::move(e));
  }
  return log;
}

// Takes the name after the last '/' and requires prefix + 17-character stamp + ".log": 28
// characters for "output_", 32 for "outputRand_"; anything else gives "".
std::string log_name_stamp(std::string_view path, bool* rand) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  *rand = starts_with(name, "outputRand_");
  const size_t prefix = *rand ? 11 : 7;
  if ((!*rand && !starts_with(name, "output_")) || name.size() != prefix + 17 + 4 ||
      name.substr(name.size() - 4) != ".log")
    return "";
  std::string_view stamp = name.substr(prefix, 17);
  return parse_stamp(stamp) ? std::string(stamp) : "";
}

}  // namespace sbmark
