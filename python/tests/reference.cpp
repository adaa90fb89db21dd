// Results of the C functions for the Python module's tests.
//
// Usage: qel_python_reference <output file>
//
// Writes binary records (io/binfile.h) in the order below.  The inputs come
// from the library's generator, so the tests draw the same inputs through
// qel.seed / qel.rand / qel.randn and compare every result bit for bit;
// inputs that the tests cannot rebuild with the same bits are written too.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "qel.h"

namespace {

FILE* out = nullptr;

void put(const double* v) { vec_fwrite(out, v); }
void put(const cplx* v) { cvec_fwrite(out, v); }
void put(const int* v) { ivec_fwrite(out, v); }
void put(const byte* v) { bvec_fwrite(out, v); }
void put(mat m) { mat_fwrite(out, m); }

template <class T>
void put_and_free(T* v) {
  put(v);
  Vec_delete(v);
}
void put_and_free(mat m) {
  put(m);
  mat_delete(m);
}

mat separable(mat m, const qel_wavelet_lifting_t* lifting, int levels, bool forward) {
  qel_wavelet_t* w = qel_wavelet_new(lifting, levels);
  auto* s = qel_separable2D_t_instanciate(std::malloc(sizeof(qel_separable2D_t)), 0, &w->base);
  mat r = forward ? s->base.transform(s, m) : s->base.itransform(s, m);
  s->base.base.destructor(s);
  w->base.base.destructor(w);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !(out = std::fopen(argv[1], "wb"))) {
    std::fprintf(stderr, "usage: qel_python_reference <output file>\n");
    return 2;
  }
  // 1. The generator: seed 7, five uniform values, a 3 x 4 normal matrix.
  qel_seed(7);
  put_and_free(vec_new_rand(5));
  put_and_free(mat_new_randn(3, 4));

  // 2. Wavelets on a 37 x 53 image and a 1001-sample signal (seed 11).
  qel_seed(11);
  mat img = mat_new_randn(37, 53);
  vec x = vec_new_randn(1001);
  put_and_free(qel_dwt2D(img, qel_wavelet_lifting_97, 3));
  put_and_free(qel_idwt2D(img, qel_wavelet_lifting_53, 2));
  put_and_free(qel_dwt(x, qel_wavelet_lifting_97, 4));
  put_and_free(qel_idwt(x, qel_wavelet_lifting_53, 3));
  put_and_free(separable(img, qel_wavelet_lifting_97, 1, true));
  put_and_free(separable(img, qel_wavelet_lifting_53, 2, false));

  // 3. Fourier: a complex signal of 1000 values from a 2 x 1000 normal
  // matrix (row 0 real parts, row 1 imaginary parts), and 4096 values.
  for (int n : {1000, 4096}) {
    mat parts = mat_new_randn(2, n);
    cvec c = cvec_new(n);
    for (int i = 0; i < n; i++) c[i] = qel_cplx_make(parts[0][i], parts[1][i]);
    put_and_free(qel_dft(c));
    put_and_free(qel_idft(c));
    put_and_free(qel_fzt(c, qel_cplx_make(0.99, 0.05)));
    put_and_free(cvec_fft_autocorr(c));
    cvec head = cvec_get_subvector(c, 0, 99);
    put_and_free(cvec_fft_conv(c, head));
    put_and_free(cvec_fft_corr(c, head));
    cvec_delete(head);
    cvec_delete(c);
    mat_delete(parts);
  }

  // 4. FIR filtering of the image and direct convolution.
  mat kernel = mat_new_randn(3, 5);
  put_and_free(mat_filter_fir(img, kernel, 2, 1));
  vec a = vec_new_randn(50), b = vec_new_randn(17);
  put_and_free(vec_conv(a, b));

  // 5. The rate-1/2 code of 64 states: 200 bits (uniform < 0.5) encoded,
  // and a 4 x 100 normal matrix decoded as log-likelihoods.
  imat generators = imat_new(1, 2);
  generators[0][0] = 0133;
  generators[0][1] = 0171;
  auto* code = qel_convolutional_code_t_instanciate(std::malloc(sizeof(qel_convolutional_code_t)), 0, generators, 0);
  bvec bits = bvec_new(200);
  for (int i = 0; i < 200; i++) bits[i] = qel_rand() < 0.5;
  put_and_free(code->encode(code, bits));
  mat loglik = mat_new_randn(4, 100);
  put_and_free(qel_viterbi_decode(code, loglik));

  // 6. Trellis decoders on a 4-state shift register (written as an ivec of
  // the 2 x 4 entries) with uniform likelihoods of a 2 x 30 matrix.
  imat trellis = imat_new(2, 4);
  for (int s = 0; s < 4; s++) {
    trellis[0][s] = (s << 1) & 3;
    trellis[1][s] = ((s << 1) | 1) & 3;
  }
  mat lik = mat_new_rand(2, 30);
  mat prior = mat_new_set(1.0, 2, 4);
  vec initial = vec_new_zeros(4);
  initial[0] = 1;
  vec final = vec_new_ones(4);
  put_and_free(viterbi(lik, trellis, prior, initial, final));
  put_and_free(bcjr(lik, trellis, prior, initial, final));
  mat loglik2 = mat_new(2, 30), logprior = mat_new_zeros(2, 4);
  for (int j = 0; j < 2; j++)
    for (int t = 0; t < 30; t++) loglik2[j][t] = std::log(lik[j][t]);
  vec loginit = vec_new_set(-INFINITY, 4), logfinal = vec_new_zeros(4);
  loginit[0] = 0;
  put_and_free(logviterbi(loglik2, trellis, logprior, loginit, logfinal));

  // 7. Statistics.  The Markov matrix is written first: the tests read it.
  mat P = mat_new_rand(3, 3);
  for (int i = 0; i < 3; i++) {
    double s = P[0][i] + P[1][i] + P[2][i];
    for (int j = 0; j < 3; j++) P[j][i] /= s;
  }
  put(P);
  put_and_free(markov_marg_pdf(P));
  vec h = vec_new(1);
  h[0] = entropy_markov(P);
  put(h);
  vec p = vec_new_rand(10);
  h[0] = entropy(p);
  put(h);
  ivec data = ivec_new(300);
  for (int i = 0; i < 300; i++) data[i] = int(qel_rand() * 10) - 1;  // -1 .. 8 of 0 .. 7: some skipped
  put_and_free(histogram(8, data));
  put_and_free(histogram_normalized(8, data));
  vec points = vec_new_arithm(-10.0, 1.0, 21);
  vec law = source_pdf_GG(points, 2.5, 1.3);
  put(law);
  double alpha = 2.0, beta = 2.0;
  source_estim_GG_from_histo(law, points, &alpha, &beta);
  vec fit = vec_new(2);
  fit[0] = alpha;
  fit[1] = beta;
  put_and_free(fit);

  std::fclose(out);
  return 0;
}
