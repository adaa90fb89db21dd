/* The start-time stamp and the two result logs of an experiment run.
 *
 * `Today` is taken once, right after the playlist has been read; both log
 * names and the output log's "time:" line come from it, so the two logs of a
 * run carry the same stamp.
 *
 *   output_YYYYMMDD_hh_mm_ss.log      header, then two records per validated
 *                                     image, in presentation order
 *   outputRand_YYYYMMDD_hh_mm_ss.log  one line per image in playlist order,
 *                                     written once, at the end or on Escape
 *
 * Both files are created before the display opens, so a run that could not
 * keep its results never starts.  The output log is flushed after every
 * record: results already given survive a crash later in the run.
 */
#ifndef QEL_APPS_SBMARK_LOGS_H
#define QEL_APPS_SBMARK_LOGS_H

#include <stddef.h>
#include <stdio.h>
#include <time.h>

#include "apps/sbmark/playlist.h"
#include "containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start-time stamp ---- */

extern struct tm Today;

/* Today = the current local time. */
void sb_take_today(void);

/* ---- Log files ---- */

typedef struct sb_logs {
  FILE* output;      /* the output log */
  FILE* output_rand; /* the outputRand log, empty until sb_write_rand_log */
} sb_logs;

/* "<prefix>_%4.4d%2.2d%2.2d_%2.2d_%2.2d_%2.2d.log" from the stamp (year +
 * 1900, month + 1, day, hours, minutes, seconds) into buf.  `prefix` is
 * "output" or "outputRand". */
void sb_log_name(char* buf, size_t size, const char* prefix, const struct tm* stamp);

/* Creates both logs in `dir` ("" or a path ending in '/') and writes the
 * output log's header lines
 *   "curve: %d (1: linear, 2: ^2, 3: sqrt)"
 *   "time: %4.4d%2.2d%2.2d_%2.2d_%2.2d_%2.2d"
 * Returns 0, or -1 after writing a message to `err` (nothing stays open). */
int sb_logs_open(sb_logs* logs, const char* dir, const struct tm* stamp, int curve, FILE* err);

/* Closes what is open. */
void sb_logs_close(sb_logs* logs);

/* Stores a and b in the image entry, writes
 *   "acoef : %12.12lf\nbcoef : %12.12lf\n" to `out`, and
 *   "im: %s, wavSB: [%d,%d]\n" and "acoef : %12.12lf\nbcoef : %12.12lf\n\n"
 * to the output log, which is then flushed. */
void sb_record_result(sb_logs* logs, FILE* out, sb_image* image, double a, double b);

/* Writes "im: %s\t%12.12lf\t%12.12lf\n" for images 1 to N of the table, in
 * playlist order, to the outputRand log and flushes it. */
void sb_write_rand_log(sb_logs* logs, const sb_playlist* pl);

/* ---- Matrix dump ---- */

/* Every element of m as "%lf\t", a line feed after each row. */
void fmat2D_fwrite(FILE* file, const mat m);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_LOGS_H */
