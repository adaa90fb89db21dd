/* WAV audio: uncompressed PCM sound as matrices.
 *
 * Row c of a matrix is channel c, column t the sample at instant t.  Samples
 * keep their stored integer range: a depth of d bits gives values in
 * [-2^(d-1), 2^(d-1) - 1] (no scaling to [-1, 1]).
 *
 * The file is the canonical 44-byte RIFF WAVE layout, little-endian: "RIFF",
 * size, "WAVE", a 16-byte "fmt " chunk (format tag 1, channels, rate, byte
 * rate, block alignment, bits per sample), then "data" and its size.  No
 * other chunk may come between the two, and a longer format chunk (such as
 * WAVE_FORMAT_EXTENSIBLE) is refused.  Each sample takes B = (bits + 7) / 8
 * bytes and is stored left-justified in them; 8-bit samples are unsigned with
 * an offset of 128, every other depth is two's complement.  Depths from 1 to
 * 32 bits are supported.
 *
 * Files are opened with "r+b" for reading and "w+b" for writing.  A file
 * that cannot be opened prints "Unable to open file <name>\n" on standard
 * output.
 *
 * Outside input is never trusted.  Data cut short by at most 4096 bytes is
 * read as the header says, each missing byte reported ("unexpected end of
 * file") and taken as 0; a data size that points further past the end of the
 * file is reported once and only the whole frames present are read.
 */
#ifndef QEL_IO_WAV_H
#define QEL_IO_WAV_H

#include <stdio.h>

#include "../containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Header information ---- */

/* Reads the header into the outputs.  Returns 1 once the file was opened,
 * whether or not the header was accepted (outputs from the first refused
 * field on are 0); 0 when it cannot be opened.  The length is the data size
 * divided by B * channels (at most INT_MAX). */
int wav_info(const char* filename, int* channels, int* rate, int* bits, int* length);

/* ---- Whole files ---- */

/* A new matrix of channels rows and samples-per-channel columns; NULL when
 * the file cannot be opened; a new empty 0 x 0 matrix when the header is
 * refused.  The caller deletes the result. */
mat mat_wav_read(const char* filename);
imat imat_wav_read(const char* filename);

/* Writes the matrix as channels = height, samples = width at the given rate
 * and depth.  mat: each value rounded half away from zero and saturated to
 * the depth's range (NaN written as 0).  imat: values written as they are,
 * bits beyond the depth lost.  Nothing is written when the file cannot be
 * created (message as above) or, with a warning, when bits is not in 1..32
 * or the data would not fit the 32-bit size fields. */
void mat_wav_write(const char* filename, const mat m, int rate, int bits);
void imat_wav_write(const char* filename, const imat m, int rate, int bits);

/* The size in bytes of the file the two writers above produce for a matrix
 * of `channels` rows and `length` columns at that depth: 44 + B * channels *
 * length.  -1 where they write nothing: bits not in 1..32, a negative size,
 * more than 65535 channels, or data too long for the 32-bit size fields.  A
 * caller compares it with the size of the file on disk to see whether the
 * write went through. */
long long wav_file_size(int channels, int length, int bits);

/* ---- Routines on an open stream ---- */

/* Reads and checks the header, leaving the stream at the first sample.
 * Returns 1, or 0 after a warning: not RIFF/WAVE/"fmt "/"data" in place,
 * format tag not 1, no channels, rate not positive, bits 0 or above 32.
 * REQUIRES: all outputs non-NULL. */
int wav_read_header(FILE* f, int* channels, int* rate, int* bits, int* length);
/* Writes the 44 header bytes for `length` samples per channel. */
void wav_write_header(FILE* f, int channels, int rate, int bits, int length);

/* Unsigned little-endian values of 1, 2 or 4 bytes.  A byte missing at the
 * end of the stream is reported ("unexpected end of file") and read as 0. */
unsigned int wav_read8(FILE* f);
unsigned int wav_read16(FILE* f);
unsigned int wav_read32(FILE* f);
/* The low 1, 2 or 4 bytes of value, little-endian. */
void wav_write8(FILE* f, unsigned int value);
void wav_write16(FILE* f, unsigned int value);
void wav_write32(FILE* f, unsigned int value);

/* One sample of the given depth.  REQUIRES: 1 <= bits <= 32. */
int wav_read_sample(FILE* f, int bits);
void wav_write_sample(FILE* f, int bits, int value);

#ifdef __cplusplus
}
#endif

#endif /* QEL_IO_WAV_H */
