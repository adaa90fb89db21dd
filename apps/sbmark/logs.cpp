// Start-time stamp, result logs, matrix dump.
#include "apps/sbmark/logs.h"

#include <cerrno>
#include <cstring>
#include <string>

// Shared start-time stamp, filled by sb_take_today; both log names and the "time:" line are meant
// to come from this one value.
struct tm Today;

extern "C" void sb_take_today(void) {
  time_t now = time(nullptr);
  // localtime_r writes into Today itself rather than a static buffer that a later localtime call
  // could overwrite.
  localtime_r(&now, &Today);
}

extern "C" void sb_log_name(char* buf, size_t size, const char* prefix, const struct tm* t) {
  // snprintf stops at `size`, ending the name early rather than overrunning buf. For tm_year 126,
  // tm_mon 2, tm_mday 5, 9:07:02 and prefix "output" the name is "output_20260305_09_07_02.log".
  snprintf(buf, size, "%s_%4.4d%2.2d%2.2d_%2.2d_%2.2d_%2.2d.log", prefix, t->tm_year + 1900,
           t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
}

namespace {

// `dir` is prepended unchanged, so it must be "" or end in '/'. On failure it reports the path
// with the errno text and returns null.
FILE* create_log(const char* dir, const char* prefix, const struct tm* stamp, FILE* err) {
  char name[64];
  sb_log_name(name, sizeof name, prefix, stamp);
  std::string path = std::string(dir) + name;
  FILE* f = fopen(path.c_str(), "w");
  if (!f) fprintf(err, "sbmark: cannot create the log %s: %s\n", path.c_str(), strerror(errno));
  return f;
}

}  // namespace

extern "C" int sb_logs_open(sb_logs* logs, const char* dir, const struct tm* t, int curve,
                            FILE* err) {
  logs->output = create_log(dir, "output", t, err);
  // The outputRand log is tried only when the output log opened. Both fields are set either way,
  // so the close below sees null or an open file in each.
  logs->output_rand = logs->output ? create_log(dir, "outputRand", t, err) : nullptr;
  if (!logs->output_rand) {
    sb_logs_close(logs);
    return -1;
  }
  // The header is written and flushed before any record, so even a run with no validated image
  // leaves a readable log.
  fprintf(logs->output, "curve: %d (1: linear, 2: ^2, 3: sqrt)\n", curve);
  fprintf(logs->output, "time: %4.4d%2.2d%2.2d_%2.2d_%2.2d_%2.2d\n", t->tm_year + 1900,
          t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  fflush(logs->output);
  return 0;
}

extern "C" void sb_logs_close(sb_logs* logs) {
  // Each field is reset to null, so a second close does nothing.
  for (FILE** f : {&logs->output, &logs->output_rand}) {
    if (*f) fclose(*f);
    *f = nullptr;
  }
}

extern "C" void sb_record_result(sb_logs* logs, FILE* out, sb_image* image, double a, double b) {
  // a and b are kept in the image entry because sb_write_rand_log reads them from the playlist at
  // the end; images never recorded keep their earlier values.
  image->a = a;
  image->b = b;
  fprintf(out, "acoef : %12.12lf\nbcoef : %12.12lf\n", a, b);
  fprintf(logs->output, "im: %s, wavSB: [%d,%d]\n", image->name, image->sb_level, image->sb_type);
  fprintf(logs->output, "acoef : %12.12lf\nbcoef : %12.12lf\n\n", a, b);
  fflush(logs->output);
}

extern "C" void sb_write_rand_log(sb_logs* logs, const sb_playlist* pl) {
  // Images are 1-based: indices 1 to count inclusive. A count of 0 writes nothing, leaving the
  // file empty.
  for (int i = 1; i <= pl->count; i++) {
    const sb_image* im = &pl->images[i];
    fprintf(logs->output_rand, "im: %s\t%12.12lf\t%12.12lf\n", im->name, im->a, im->b);
  }
  fflush(logs->output_rand);
}

extern "C" void fmat2D_fwrite(FILE* file, const mat m) {
  for (int i = 0; i < mat_height(m); i++) {
    for (int j = 0; j < mat_width(m); j++) fprintf(file, "%lf\t", m[i][j]);
    fputc('\n', file);
  }
}
