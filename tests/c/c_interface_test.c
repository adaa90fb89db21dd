/* A C program using the library through its umbrella header. */
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel.h"

/* end and NULL_INDEX are enumerators, usable in constant expressions. */
_Static_assert(end == INT_MIN && NULL_INDEX == INT_MIN + 1, "end and NULL_INDEX are enumerators");

/* Count of failed checks; a nonzero count makes main return 1. */
static int failures = 0;

/* Prints the label of a false condition to standard error and counts it, without stopping, so
   every later check still runs. */
static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

int main(void) {
  /* The printed form below shows the three values are 0.5, 1.5 and 2.5; the push adds 7.0 as a
     fourth. */
  vec v = vec_new_arithm(0.5, 1.0, 3);
  v = _vec_push(v, 7.0);
  check(vec_length(v) == 4, "push grows the vector");
  /* Indexing with the end enumerator through __vec reaches the same element as v[3]. */
  check(v[3] == 7.0 && *__vec(v, end) == 7.0, "end index reaches the last element");

  cvec z = cvec_new_set(cplx_I, 2);
  /* Both elements are cplx_I, so their product must equal -1 + 0i. */
  check(ceq(cmul(z[0], z[1]), qel_cplx_make(-1, 0)), "i * i = -1");

  mat m = mat_new_zeros(2, 3);
  m[1][2] = 4.5;
  check(mat_height(m) == 2 && mat_width(m) == 3, "matrix sizes");
  /* Only m[1][2] is nonzero, so the sum is exactly 4.5 and the rest stay 0.0. */
  check(mat_sum(m) == 4.5 && m[0][2] == 0.0, "one element set in a zero matrix");

  /* Containers print through the library's printf family from C too. */
  {
    FILE* f = tmpfile();
    char text[96] = {0};
    size_t n;
    check(f != NULL, "tmpfile opens");
    if (f) {
      /* $ prints the vector, %z the complex value, # the matrix with one row per line, while %x is
         an ordinary conversion: 255 comes out as 0xff. */
      qel_fprintf(f, "v=$.1f z=%.1z x=%x m=#.1f", v, z[0], 255, m);
      rewind(f);
      /* Reads at most 95 bytes so that the terminator written next always fits in text. */
      n = fread(text, 1, sizeof text - 1, f);
      text[n] = '\0';
      fclose(f);
      check(strcmp(text, "v=[0.5 1.5 2.5 7.0] z=+1.0i x=0xff m=[[0.0 0.0 0.0]\n [0.0 0.0 4.5]]") == 0,
            "qel_fprintf prints containers");
    }
  }
  mat_delete(m);

  /* A product and a matrix-vector product from C. */
  {
    /* a is all ones and b the 3 by 3 identity, so p equals a and sums to 6; each row of p is ones,
       giving r[1] = 0.5 + 1.5 + 2.5 = 4.5. */
    mat a = mat_new_ones(2, 3), b = mat_new_eye(3), p = mat_new(2, 3);
    vec r;
    mat_mul(p, a, b);
    r = mat_vec_mul(p, v);
    check(mat_sum(p) == 6.0 && r[1] == 4.5, "mat_mul and mat_vec_mul");
    vec_delete(r);
    mat_delete(a);
    mat_delete(b);
    mat_delete(p);
  }

  {
    /* A 2D wavelet built in a caller's block, used through checked casts. */
    void* object = qel_wavelet2D_t_instanciate(malloc(sizeof(qel_wavelet2D_t)), 0, qel_wavelet_lifting_97, 2);
    qel_transform2D_t* t = QEL_CAST(qel_transform2D_t, object);
    mat image = mat_new_set(2.0, 8, 8);
    /* The image is constant 2.0, so the coefficient at [7][7] must be near zero and the inverse
       must give back 2.0 everywhere. */
    mat coefficients = t->transform(t, image);
    mat back = t->itransform(t, coefficients);
    check(QEL_CAST(qel_wavelet2D_t, object)->levels == 2, "cast to the concrete class");
    check(fabs(coefficients[7][7]) < 1e-6 && fabs(back[3][5] - 2.0) < 1e-12, "2D wavelet round trip");
    QEL_CAST(qel_object_t, object)->destructor(object);
    mat_delete(image);
    mat_delete(coefficients);
    mat_delete(back);
  }

  {
    /* A transform of a length that is not a power of two, and back. */
    cvec x = cvec_new_range(20), X = qel_dft(x), y = qel_idft(X);
    /* x is 0 .. 19; 20 is not a power of two and exceeds 15, so qel_dft takes the chirp path. X[0]
       is 0 + 1 + ... + 19 = 190, and y[7] must return to 7. */
    check(fabs(X[0].r - 190.0) < 1e-12 && fabs(y[7].r - 7.0) < 1e-12, "qel_dft and qel_idft");
    cvec_delete(x);
    cvec_delete(X);
    cvec_delete(y);
  }

  {
    /* The (5,7) code from C: encode three bits, decode them back. */
    imat g = imat_new(1, 2);
    qel_convolutional_code_t* code;
    bvec bits = bvec_new_zeros(3), coded, decoded;
    mat ll;
    int t, label;
    g[0][0] = qel_cc_generators_conv_code_2[0];
    g[0][1] = qel_cc_generators_conv_code_2[1];
    code = QEL_CAST(qel_convolutional_code_t,
                    qel_convolutional_code_t_instanciate(malloc(sizeof(qel_convolutional_code_t)), 0, g, 0));
    bits[0] = 1;
    coded = code->encode(code, bits);
    /* Three input bits give six coded bits, two per step; for input 1, 0, 0 the second pair is 1,
       0. */
    check(bvec_length(coded) == 6 && coded[2] == 1 && coded[3] == 0, "convolutional encoding");
    /* One row per 2-bit label and one column per step, all impossible (-INFINITY) until the
       received label of each step is set to 0. */
    ll = mat_new_set(-INFINITY, 4, 3);
    for (t = 0; t < 3; t++) {
      /* The first bit of a pair is the high bit: the pair 1, 0 at t = 1 gives label 2. */
      label = coded[2 * t] << 1 | coded[2 * t + 1];
      ll[label][t] = 0.0;
    }
    decoded = qel_viterbi_decode(code, ll);
    check(bvec_eq(decoded, bits), "Viterbi decoding of noiseless data");
    QEL_CAST(qel_object_t, code)->destructor(code);
    imat_delete(g);
    bvec_delete(bits);
    bvec_delete(coded);
    bvec_delete(decoded);
    mat_delete(ll);
  }

  /* Containers from text, from C. */
  {
    vec parsed = vec_new_string("[0.5 1.5 2.5 7]");
    /* The semicolon separates rows, and -i must parse as 0 - 1i at [0][1]. */
    cmat cm = cmat_new_string("[1+2i -i; 3 0]");
    check(vec_eq(parsed, v), "vector read back from its text");
    check(cmat_height(cm) == 2 && ceq(cm[0][1], qel_cplx_make(0, -1)), "complex matrix from text");
    vec_delete(parsed);
    cmat_delete(cm);
  }

  check(strcmp(qel_version(), QEL_VERSION_STRING) == 0, "the library reports the version of its headers");
  vec_delete(v);
  cvec_delete(z);
  return failures ? 1 : 0;
}
