// subband_demo: the library's wavelet transforms on a sound and an image.
//
// No arguments; works in the current directory.  Reads "test.wav" and
// "test.pgm" and writes
//   wavelet.wav            the first channel's 4-level 5/3 coefficients / 32
//   out.wav                its reconstruction (other channels unchanged)
//   wavelet_separable.pgm  one-level separable 9/7 coefficients + 128
//   separable.pgm          their reconstruction
//   wavelet.pgm            five-level 2D 9/7 pyramid + 128
//   out.pgm                its reconstruction
// Exit status 0 after the full run; 1 when an input cannot be opened or read
// or an output cannot be written.
//
// Objects are built in blocks this program allocates, and every use of an
// object goes through a checked cast first.
#include <cstdio>
#include <cstdlib>

#include "qel.h"

// The name a failed checked cast gives in its fatal message.
constexpr char kUnit[] = "subband_demo";

namespace {

const char kSound[] = "test.wav";
const char kImage[] = "test.pgm";

double __rescale_sound(double x, void*) { return 0.03125 * x; }

// Offset by 128 and clipped to the byte range; no rounding (the PGM writer
// rounds), and a NaN stays NaN.
double __rescale_image(double x, void*) {
  double y = x + 128;
  if (y < 0) return 0;
  if (y > 255) return 255;
  return y;
}

// Reports a failure on one of the files and ends the run with status 1.
[[noreturn]] void fail(const char* what, const char* filename) {
  std::fprintf(stderr, "%s %s\n", what, filename);
  std::exit(1);
}

// The WAV writer has no result: a file that is missing afterwards, or shorter
// than its header promises, was not written.
void check_wav_written(const char* filename, const mat s, int depth) {
  long expected = 44L + long((depth + 7) / 8) * mat_height(s) * mat_width(s);
  FILE* f = std::fopen(filename, "rb");
  long size = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (f) std::fclose(f);
  if (size != expected) fail("unable to write file", filename);
}

void write_pgm(const char* filename, const mat m) {
  if (!mat_pgm_write(filename, m)) fail("unable to write file", filename);
}

mat read_image() {
  mat m = mat_pgm_read(kImage);
  if (!m) fail("unable to open file", kImage);
  if (mat_height(m) == 0 || mat_width(m) == 0) fail("unable to read an image from", kImage);
  return m;
}

}  // namespace

qel_real_function rescale_sound = __rescale_sound;
qel_real_function rescale_image = __rescale_image;

int main() {
  // ---- Sound: the first channel through a 4-level 5/3 wavelet ----
  int channels, rate, depth, length;
  if (!wav_info(kSound, &channels, &rate, &depth, &length)) fail("unable to open file", kSound);
  std::printf(
      "file name = %s\nchannels = %d\nsampling rate = %d\ndepth = %d\nlength = %d "
      "samples/channel\n",
      kSound, channels, rate, depth, length);
  std::fflush(stdout);

  mat s = mat_wav_read(kSound);
  if (!s) fail("unable to open file", kSound);
  if (mat_height(s) == 0) fail("unable to read a sound from", kSound);

  vec d = qel_dwt(s[0], qel_wavelet_lifting_53, 4);
  vec_delete(s[0]);

  s[0] = vec_new_apply_function(d, rescale_sound, NULL);
  mat_wav_write("wavelet.wav", s, rate, depth);
  check_wav_written("wavelet.wav", s, depth);
  vec_delete(s[0]);

  s[0] = qel_idwt(d, qel_wavelet_lifting_53, 4);
  vec_delete(d);
  mat_wav_write("out.wav", s, rate, depth);
  check_wav_written("out.wav", s, depth);
  mat_delete(s);

  // ---- Image: a separable transform around a one-level 9/7 wavelet ----
  mat m = read_image();
  std::printf("PGM %dx%d\n", mat_height(m), mat_width(m));
  std::fflush(stdout);

  void* wavelet = std::malloc(sizeof(qel_wavelet_t));
  qel_wavelet_t_instanciate(wavelet, 0, qel_wavelet_lifting_97, 1);
  void* separable = std::malloc(sizeof(qel_separable2D_t));
  qel_separable2D_t_instanciate(separable, 0, QEL_CAST_IN(kUnit, qel_transform_t, wavelet));

  qel_transform2D_t* t = QEL_CAST_IN(kUnit, qel_transform2D_t, separable);
  mat coefficients = t->transform(t, m);
  mat_delete(m);

  mat shown = mat_new_apply_function(coefficients, rescale_image, NULL);
  write_pgm("wavelet_separable.pgm", shown);
  mat_delete(shown);

  t = QEL_CAST_IN(kUnit, qel_transform2D_t, separable);
  mat r = t->itransform(t, coefficients);
  mat_delete(coefficients);

  QEL_CAST_IN(kUnit, qel_object_t, separable)->destructor(separable);
  QEL_CAST_IN(kUnit, qel_object_t, wavelet)->destructor(wavelet);
  write_pgm("separable.pgm", r);
  mat_delete(r);

  // ---- Image: a five-level two-dimensional 9/7 wavelet ----
  char type = 0;
  char comments[1000] = "";
  int width = 0, height = 0, max_value = 0;
  pnm_info(kImage, &type, &width, &height, &max_value, comments, sizeof comments);
  std::printf("file name = %s\npnm type = %c\n%dx%d -> maxval=%d\ncomments=%s\n", kImage, type,
              width, height, max_value, comments);

  m = read_image();
  std::printf("height(m) = %d\tmaxheight(m) = %d\nwidth(m) = %d\tmaxwidth(m) = %d\n",
              mat_height(m), mat_height_max(m), mat_width(m), mat_width_max(m));
  std::fflush(stdout);

  void* wavelet2D = std::malloc(sizeof(qel_wavelet2D_t));
  qel_wavelet2D_t_instanciate(wavelet2D, 0, qel_wavelet_lifting_97, 5);

  t = QEL_CAST_IN(kUnit, qel_transform2D_t, QEL_CAST_IN(kUnit, qel_wavelet2D_t, wavelet2D));
  mat pyramid = t->transform(t, m);
  mat_delete(m);

  shown = mat_new_apply_function(pyramid, rescale_image, NULL);
  write_pgm("wavelet.pgm", shown);
  mat_delete(shown);

  t = QEL_CAST_IN(kUnit, qel_transform2D_t, QEL_CAST_IN(kUnit, qel_wavelet2D_t, wavelet2D));
  r = t->itransform(t, pyramid);
  mat_delete(pyramid);

  QEL_CAST_IN(kUnit, qel_object_t, wavelet2D)->destructor(wavelet2D);
  write_pgm("out.pgm", r);
  mat_delete(r);
  return 0;
}
