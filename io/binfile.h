/* Raw binary records of vectors and matrices, and packed bit files.
 *
 * Records sit at a stream's current position, so a program can write several
 * containers to one file and read them back in the same order.  There is no
 * magic number or checksum: the reader must know what was written.  All
 * numbers are little-endian on every host, reals IEEE 754, no padding:
 *
 *   vector record   count n (4 bytes, signed), then n elements
 *   matrix record   height h, width w (4 bytes each, signed), then the h rows
 *                   of w elements, row 0 first (none when h or w is 0)
 *
 * Element forms: vec/mat a double (8 bytes); fvec/fmat the double rounded to
 * a float (4 bytes), read back as a double; ivec/imat an int (4); bvec/bmat a
 * byte (1); cvec/cmat the real then the imaginary part, two doubles (16).
 *
 * Records are outside input.  A negative count or size, or one larger than
 * the stream still holds, is a failure (0 or NULL) found before anything of
 * that size is allocated, and a failed read leaves the caller's vector as it
 * was.  A record without elements may announce at most 4096 rows (width 0)
 * or 4096 columns (height 0): it costs 8 bytes of the stream but a matrix
 * of that many empty rows, or one row of that capacity, in memory, so
 * reading one costs at most about 300 KB.  The writers keep to the same
 * bound, so that every record they write reads back: a matrix with no
 * elements and more rows or columns than that is not written (a warning,
 * nothing on the stream, return 0).
 *
 * Memory: a matrix record is read only when the matrix takes at most 16
 * times the record's bytes plus 64 MiB, each row counted with its 72 bytes
 * of bookkeeping (see containers/mat.h); a tall record of narrow rows beyond
 * that (67 million rows of one byte: 64 MiB of record, 4.9 GB of matrix) is
 * refused with the warning "Matrix record of <h> x <w> refused: <bytes> bytes
 * in memory for a record of <bytes> bytes\n" and gives NULL.
 *
 * Bit file: no header; bit i of a bvec is bit 7 - (i mod 8) of byte i / 8
 * (the first bit is the most significant bit of the first byte), the unused
 * low bits of the last byte are 0, and n bits take (n + 7) / 8 bytes.
 */
#ifndef QEL_IO_BINFILE_H
#define QEL_IO_BINFILE_H

#include <stdio.h>

#include "../containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Vector records ----
 * fvec forms take and give a vec.  REQUIRES: f open for writing or reading. */

void vec_fwrite(FILE* f, const double* v);
void fvec_fwrite(FILE* f, const double* v);
void ivec_fwrite(FILE* f, const int* v);
void bvec_fwrite(FILE* f, const byte* v);
void cvec_fwrite(FILE* f, const cplx* v);

/* Reads one record into v: 1 on success; 0 when the count cannot be read,
 * differs from length(v) (the count is then consumed, nothing else), or the
 * elements are not all there (v is left unchanged). */
int vec_fread(FILE* f, vec v);
int fvec_fread(FILE* f, vec v);
int ivec_fread(FILE* f, ivec v);
int bvec_fread(FILE* f, bvec v);
int cvec_fread(FILE* f, cvec v);

/* A new vector holding one record, or NULL when it cannot be read whole. */
vec vec_new_fread(FILE* f);
vec fvec_new_fread(FILE* f);
ivec ivec_new_fread(FILE* f);
bvec bvec_new_fread(FILE* f);
cvec cvec_new_fread(FILE* f);

/* ---- Matrix records ----
 * The rows written are the height of m, each of width(m) elements; returns
 * the height, or 0 when m has no rows or no columns (then only the two
 * sizes are written).  fmat_fwrite takes a mat.
 * REQUIRES: every row of m holds at least width(m) elements. */
int mat_fwrite(FILE* f, const mat m);
int fmat_fwrite(FILE* f, const mat m);
int imat_fwrite(FILE* f, const imat m);
int bmat_fwrite(FILE* f, const bmat m);
int cmat_fwrite(FILE* f, const cmat m);

/* A new matrix of the record's height and width, or NULL when the record
 * cannot be read whole or its sizes are refused (see above).  There is no
 * reader of float matrices. */
mat mat_new_fread(FILE* f);
imat imat_new_fread(FILE* f);
bmat bmat_new_fread(FILE* f);
cmat cmat_new_fread(FILE* f);

/* ---- Records in memory ----
 * Copies the elements of the vector record at `record` into v (at most
 * length(v) of them; the length is unchanged) and returns the record's size,
 * 4 + 8n (vec) or 4 + 4n (ivec) bytes; 0 and nothing copied when the count is
 * negative or the size exceeds INT_MAX.
 * REQUIRES: the whole record lies in readable memory. */
int vec_sread(const void* record, vec v);
int ivec_sread(const void* record, ivec v);

/* ---- Bit files ---- */

/* A new bvec of the first n bits of the file, each 0 or 1; n <= 0 reads the
 * whole file (8 bits per byte).  The file is opened for reading only ("rb"),
 * so a read-only file or a named pipe (read to its end) can be read.  Ends the process with "Unable to open file
 * <name>\n" when the file cannot be opened, "Incorrect number of bits read
 * from file <name>\n" when it holds fewer than n bits, and "Too many bits in
 * file <name>\n" when it holds more than a bvec can (over INT_MAX bits). */
bvec bvec_file_read_bits(const char* filename, int n);

/* Writes the lowest bit of every element of bits, packed, to a new file and
 * prints three lines on standard output:
 *   "bvec_length(v)   = <n>\n" "bvec_length(buf) = <bytes>\n"
 *   "return_code      = <blocks written: 1, or 0 for an empty vector or a failure>\n"
 * An empty vector gives an empty file.  Ends the process with "Unable to
 * create the file <name>\n", or with "Could not write a bit vector in file
 * <name>\n" when the bytes cannot be written. */
void bvec_file_write_bits(const char* filename, const byte* bits);

#ifdef __cplusplus
}
#endif

#endif /* QEL_IO_BINFILE_H */
