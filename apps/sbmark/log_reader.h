// Reading the result logs that sbmark writes, for the analysis programs.
//
// The output log ("output_<stamp>.log") starts with two header lines,
//   curve: <curve> (1: linear, 2: ^2, 3: sqrt)
//   time: <YYYYMMDD_hh_mm_ss>
// then holds, per validated image, four lines:
//   im: <name>, wavSB: [<level>,<type>]
//   acoef : <a>
//   bcoef : <b>
//   (empty line)
// It is flushed after every record, so an interrupted run leaves at most a
// partial last record.  The outputRand log ("outputRand_<stamp>.log") holds
// one line "im: <name>\t<a>\t<b>" per playlist image, 0 for those not
// validated, and is written only at the end of a run (or on Escape).
//
// The parsers take a whole file's text and never fail: what they cannot use
// they report as notes with the line number (1-based; 0 for the whole file)
// and skip.  A text that does not start like a log is not recognised and
// gives no records.  Image names are taken as logged (they hold no white
// space but may hold commas and quotes).  C++ only: used by the programs and
// tests, not part of the library's C interface.
#ifndef QEL_APPS_SBMARK_LOG_READER_H
#define QEL_APPS_SBMARK_LOG_READER_H

#include <string>
#include <string_view>
#include <vector>

namespace sbmark {

struct LogNote {
  int line;  // 1-based; 0: the file as a whole
  std::string message;
};

// One validated image of an output log.
struct LogRecord {
  std::string image;
  int level = 0;  // subband level, 1 = finest
  int type = 0;   // subband type, 1 to 4
  double a = 0, b = 0;
  std::string a_text, b_text;  // the numbers exactly as logged
  int line = 0;                // line of the "im: " line
};

struct OutputLog {
  bool recognised = false;  // both header lines were found
  int curve = 0;
  std::string stamp;        // "YYYYMMDD_hh_mm_ss" from the "time:" line
  std::vector<LogRecord> records;
  std::vector<LogNote> notes;
};

// Subband levels a record may name: the deepest decomposition sbmark accepts.
constexpr int kMaxLevel = 30;

// Parses an output log.  A record whose level is outside 1..kMaxLevel, whose
// type is outside 1..4 or whose a or b is not a finite number is reported and
// skipped, as is a line that belongs to no record; a record cut off by the end
// of the text is reported as the partial last record of an interrupted run.
// A curve type other than 1 to 3 is reported and the log gives no records.
OutputLog parse_output_log(std::string_view text);

// True when `start` (the first bytes of a file) can begin an output log:
// lets a caller skip a foreign file without reading all of it.
bool may_be_output_log(std::string_view start);

struct RandEntry {
  std::string image;
  double a = 0, b = 0;
  std::string a_text, b_text;
  int line = 0;
};

struct RandLog {
  bool recognised = false;  // every line, if any, starts with "im: "
  std::vector<RandEntry> entries;
  std::vector<LogNote> notes;
};

// Parses an outputRand log; malformed lines are reported and skipped.
RandLog parse_rand_log(std::string_view text);

// The stamp of a log file name "output_<stamp>.log" or
// "outputRand_<stamp>.log" (directory part allowed), or "" when the name has
// another form.  `rand` tells which of the two it is.
std::string log_name_stamp(std::string_view path, bool* rand);

}  // namespace sbmark

#endif  // QEL_APPS_SBMARK_LOG_READER_H
