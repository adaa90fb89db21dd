/* Containers from text: scalars, vectors and matrices.
 *
 * The texts are the ones the printing conversions write ('[1 2 3]',
 * '[[1 2]\n [3 4]]', '[1+2i -3.5i]'), with some latitude: '1,2,3', '[1 2; 3 4]'
 * and '[1 2\n3 4]' are read too.  Parsing is lenient between numbers and strict
 * inside one:
 *
 *   double and float tokens   made of "0123456789.e+-"
 *   int and byte tokens       made of "0123456789+-"
 *   complex tokens            start with one of "0123456789.e+-i"
 *   token separators          " ,\t\n];"
 *   vector terminators        "\n];" (a row of a matrix ends there)
 *
 * A token runs from its first character to the next separator or the end of
 * the text.  Its value is the longest number at its start, as standard
 * formatted input reads it ("%lf", "%f", "%d"); an int token whose value does
 * not fit an int is refused.  A token with a foreign character, or with no
 * number at its start, ends the process through qel_error with the reader's
 * message; characters that cannot start a number are skipped silently
 * between tokens.
 *
 * Complex tokens: an optional real part, then an optional imaginary part
 * ending in 'i' ('3', '2i', '-i', '1+2i', '1-i', '1e-05+2i').  A sign right
 * after the 'e' of an exponent (and before a digit) belongs to its number.
 *
 * Vectors: with a '[' in the text, the elements run from it to the first ']'
 * after it; otherwise from the first character that can start a number to the
 * first terminator (or the end of the text).  A text whose first brackets hold
 * a line feed or ';' is a matrix, not a vector.  Matrices: the rows lie
 * between the first '[' and its matching ']', separated by ';', line feeds or
 * their own brackets; row lengths are not compared.
 *
 * Messages (%s is the text from the offending token, or the whole text for
 * the constructors):
 *   "Unable to read a double in string %s\n"       "Bad integer numbers in string %s\n"
 *   "Unable to read a float in string %s\n"        "Unable to read a complex number in string %s\n"
 *   "Unable to read a vector of double|float|integers|bytes|complexes in string %s\n"
 *   "Unable to read a matrix of double|float in string %s\n"
 * Warnings (parsing goes on): a byte outside 0..255 ("Invalid byte value : %d.
 * Casting to %d...\n", its low 8 bits are kept), an odd imaginary part, and
 * a token that starts with a lone 'i' and goes on ("Something nasty occured
 * while reading the complex %s\n", %s being that token up to the next
 * separator, cut after 32 characters and then followed by "...").
 *
 * Cost: reading is linear in the text, and so are the warnings (at most
 * about 120 bytes per character).  Memory: every row of a matrix is a vector
 * of its own (see containers/mat.h) and one character (';') can end a row,
 * so a matrix takes at most about 250 bytes per character of its text, rows
 * counted (measured with empty complex rows, '[;;;...]').
 */
#ifndef QEL_IO_PARSE_H
#define QEL_IO_PARSE_H

#include "../containers/mat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Scalars ----
 * Read the token at `text` (no white space is skipped, except spaces and
 * tabs before a complex token), store its value and return the position just
 * after it.  A bad token ends the process with the reader's message.
 * REQUIRES: text and value non-NULL. */
const char* qel_read_double(const char* text, double* value);
const char* qel_read_float(const char* text, float* value);
const char* qel_read_int(const char* text, int* value);
const char* qel_read_cplx(const char* text, cplx* value);

/* ---- Vectors ----
 * Empty *v, then append every element read; *v may move and is updated.
 * Return the position just after the vector (never past the end of the
 * text), or NULL, with *v untouched, when the text is a matrix or has a '['
 * without a ']' after it.  qel_read_fvec rounds every value to single
 * precision and stores it as a double; qel_read_bvec keeps the low 8 bits of
 * values outside 0..255, with a warning.
 * REQUIRES: *v a vector of the reader's type (a vec for qel_read_fvec). */
const char* qel_read_vec(const char* text, vec* v);
const char* qel_read_fvec(const char* text, vec* v);
const char* qel_read_ivec(const char* text, ivec* v);
const char* qel_read_bvec(const char* text, bvec* v);
const char* qel_read_cvec(const char* text, cvec* v);

/* ---- Matrices ----
 * Height of *m set to 0, then one row appended per vector read between the
 * first '[' and its matching ']'; *m may move and is updated.  Return the
 * position just after that ']'.  A text without a '[' or without its matching
 * ']' ends the process ("... matrix of float ..." for qel_read_fmat, "...
 * matrix of double ..." for the others).  qel_read_fmat reads its rows as
 * qel_read_mat does, in double precision.
 * REQUIRES: *m a matrix of the reader's type (a mat for qel_read_fmat). */
const char* qel_read_mat(const char* text, mat* m);
const char* qel_read_fmat(const char* text, mat* m);
const char* qel_read_imat(const char* text, imat* m);
const char* qel_read_bmat(const char* text, bmat* m);
const char* qel_read_cmat(const char* text, cmat* m);

/* ---- New containers ----
 * A new container (owned by the caller) read from the text; a vector starts
 * with room for 10 elements, a matrix with room for 10 rows of 10.  A text
 * that is no vector ends the process with "Unable to read a vector of <type>
 * in string <text>\n"; the matrix constructors end as their readers do. */
vec vec_new_string(const char* text);
vec fvec_new_string(const char* text);
ivec ivec_new_string(const char* text);
bvec bvec_new_string(const char* text);
cvec cvec_new_string(const char* text);
mat mat_new_string(const char* text);
mat fmat_new_string(const char* text);
imat imat_new_string(const char* text);
bmat bmat_new_string(const char* text);
cmat cmat_new_string(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* QEL_IO_PARSE_H */
