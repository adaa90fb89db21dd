// Any bytes as an sbmark output log and as an outputRand log.  The parsers
// must answer without a fault; every record they keep must satisfy what they
// promise (level 1..30, type 1..4, finite a and b, a line inside the text),
// and every note must name a line inside the text (or the missing one
// after it).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/sbmark/log_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

int lines_in(std::string_view text) {
  int n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lines = lines_in(text);
  const sbmark::OutputLog log = sbmark::parse_output_log(text);
  for (const auto& r : log.records) {
    check(r.level >= 1 && r.level <= sbmark::kMaxLevel && r.type >= 1 && r.type <= 4);
    check(std::isfinite(r.a) && std::isfinite(r.b));
    check(r.line >= 3 && r.line <= lines);
  }
  check(log.recognised || log.records.empty());
  // A missing second line is reported as line 2 of a one-line text.
  for (const auto& n : log.notes) check(n.line >= 0 && n.line <= lines + 1);
  const sbmark::RandLog rand = sbmark::parse_rand_log(text);
  for (const auto& e : rand.entries) check(std::isfinite(e.a) && e.line >= 1 && e.line <= lines);
  return 0;
}
