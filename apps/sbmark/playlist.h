/* The experiment's playlist and its image table.
 *
 * A playlist is a text file of white-space separated tokens: the curve type,
 * the number N of images, then N records of four tokens (image file name,
 * number of wavelet levels, subband level, subband type).  Reading it echoes
 * every value to a stream, one per line, the way the viewer shows it on
 * standard output before the display opens.
 *
 * The image table holds, in playlist order, entry 1 to N; entry 0 is the
 * introduction screen (all settings 0).  a and b are the observer's results,
 * 0 until the image is validated.
 *
 * Contract: the table has room for SB_MAX_IMAGES images and names of
 * SB_NAME_SIZE - 1 characters.  A playlist that does not fit (too many images,
 * a malformed or negative count, a name too long for the name buffer or for
 * the saved-image name, a number out of range) is refused: nothing is written
 * past a buffer, a message goes to the error stream and the reader fails.
 * Other missing or non-numeric tokens leave their fields at the previous
 * value (0), as a plain formatted scan would.  A number of wavelet levels
 * below 1 is kept as read and means no decomposition, as for the library's
 * wavelet.
 */
#ifndef QEL_APPS_SBMARK_PLAYLIST_H
#define QEL_APPS_SBMARK_PLAYLIST_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SB_MAX_IMAGES = 49,   /* the settings tables have 50 entries, entry 0 included */
  SB_NAME_SIZE = 256,   /* name buffers, terminating zero included */
  SB_MAX_LEVELS = 30    /* deepest wavelet decomposition a playlist may ask for */
};

/* One entry of the image table. */
typedef struct sb_image {
  char name[SB_NAME_SIZE];
  int levels;   /* wavelet decomposition levels */
  int sb_level; /* level of the marked subband, 1 = finest */
  int sb_type;  /* 1 upper right, 2 lower right, 3 lower left, 4 upper left */
  double a;     /* validated strength coefficients */
  double b;
} sb_image;

typedef struct sb_playlist {
  int curve; /* 1 linear, 2 square, 3 square root */
  int count; /* N */
  sb_image images[SB_MAX_IMAGES + 2]; /* entry 0 and entries 1..N (N + 1 spare) */
} sb_playlist;

/* ---- Reading ---- */

/* Clears *pl, then reads a playlist from `in`, echoing the curve line, the
 * count line and every record field to `echo`.  `source` names the playlist
 * in refusal messages.  Returns 0, or -1 after writing a refusal message to
 * `err`. */
int sb_playlist_read(FILE* in, FILE* echo, FILE* err, const char* source,
                     sb_playlist* pl);

/* Opens the playlist named by the first argument (argc > 1) or
 * "playlist2.txt", reads it with sb_playlist_read and closes it.  When the
 * file cannot be opened, writes "problem while opening playlist2.txt" or
 * "problem while opening argv[1]" and a line feed to `echo`.  Returns 0 or
 * -1. */
int sb_playlist_load(int argc, char** argv, FILE* echo, FILE* err,
                     sb_playlist* pl);

/* ---- Presentation order ---- */

/* Seeds the standard library's rand() from the clock, then fills order[0..n-1]
 * with a permutation of 1..n: starting from the identity, every position i in
 * turn is exchanged with position rand() % n.  Nothing happens when n < 1. */
void shuffle(int* order, int n);

/* ---- Names ---- */

/* Formats "marked_sb.%d.%d_%s" (subband level, subband type, name) into buf.
 * Returns the length the full name has; it was truncated when that is
 * >= size. */
int sb_saved_name(char* buf, size_t size, const sb_image* image);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_PLAYLIST_H */
