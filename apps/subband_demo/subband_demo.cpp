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
#include <memory>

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

// Owners of what the run creates, so that every way out of main, the
// refusals included, releases it.
struct MatRelease {
  void operator()(mat m) const { mat_delete(m); }
};
struct VecRelease {
  void operator()(vec v) const { vec_delete(v); }
};
struct ObjectRelease {
  void operator()(void* object) const { QEL_CAST_IN(kUnit, qel_object_t, object)->destructor(object); }
};
using Mat = std::unique_ptr<double*, MatRelease>;
using Vec = std::unique_ptr<double, VecRelease>;
using Object = std::unique_ptr<void, ObjectRelease>;

// Reports a failure on one of the files; main returns the status 1 it gives.
int refuse(const char* what, const char* filename) {
  std::fprintf(stderr, "%s %s\n", what, filename);
  return 1;
}

// Writes a WAV file; false after the refusal message.  The WAV writer has no
// result: a file that is missing afterwards, or not of the size the writer
// gives such a matrix, was not written.
bool write_wav(const char* filename, const mat s, int rate, int depth) {
  mat_wav_write(filename, s, rate, depth);
  long long expected = wav_file_size(mat_height(s), mat_width(s), depth);
  FILE* f = std::fopen(filename, "rb");
  long size = -1;
  if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (f) std::fclose(f);
  if (expected >= 0 && size == expected) return true;
  refuse("unable to write file", filename);
  return false;
}

// The transform interface of a 2D wavelet object, through the checked casts.
qel_transform2D_t* wavelet2D_transform(void* object) {
  return QEL_CAST_IN(kUnit, qel_transform2D_t, QEL_CAST_IN(kUnit, qel_wavelet2D_t, object));
}

// Writes a PGM file; false after the refusal message.
bool write_pgm(const char* filename, const mat m) {
  if (mat_pgm_write(filename, m)) return true;
  refuse("unable to write file", filename);
  return false;
}

// The image, or null after the refusal message.
Mat read_image() {
  Mat m(mat_pgm_read(kImage));
  if (!m) {
    refuse("unable to open file", kImage);
    return nullptr;
  }
  if (mat_height(m.get()) == 0 || mat_width(m.get()) == 0) {
    refuse("unable to read an image from", kImage);
    return nullptr;
  }
  return m;
}

}  // namespace

qel_real_function rescale_sound = __rescale_sound;
qel_real_function rescale_image = __rescale_image;

int main() {
  // ---- Sound: the first channel through a 4-level 5/3 wavelet ----
  int channels, rate, depth, length;
  if (!wav_info(kSound, &channels, &rate, &depth, &length)) return refuse("unable to open file", kSound);
  std::printf(
      "file name = %s\nchannels = %d\nsampling rate = %d\ndepth = %d\nlength = %d "
      "samples/channel\n",
      kSound, channels, rate, depth, length);
  std::fflush(stdout);

  Mat s(mat_wav_read(kSound));
  if (!s) return refuse("unable to open file", kSound);
  if (mat_height(s.get()) == 0) return refuse("unable to read a sound from", kSound);

  mat sound = s.get();  // its rows are swapped below; s keeps owning them
  Vec d(qel_dwt(sound[0], qel_wavelet_lifting_53, 4));
  vec_delete(sound[0]);

  sound[0] = vec_new_apply_function(d.get(), rescale_sound, NULL);
  if (!write_wav("wavelet.wav", sound, rate, depth)) return 1;
  vec_delete(sound[0]);

  sound[0] = qel_idwt(d.get(), qel_wavelet_lifting_53, 4);
  d.reset();
  if (!write_wav("out.wav", sound, rate, depth)) return 1;
  s.reset();

  // ---- Image: a separable transform around a one-level 9/7 wavelet ----
  Mat m = read_image();
  if (!m) return 1;
  std::printf("PGM %dx%d\n", mat_height(m.get()), mat_width(m.get()));
  std::fflush(stdout);

  // Declared in this order, the separable object goes before the wavelet it
  // wraps on every way out.
  Object wavelet(std::malloc(sizeof(qel_wavelet_t)));
  qel_wavelet_t_instanciate(wavelet.get(), 0, qel_wavelet_lifting_97, 1);
  Object separable(std::malloc(sizeof(qel_separable2D_t)));
  qel_separable2D_t_instanciate(separable.get(), 0, QEL_CAST_IN(kUnit, qel_transform_t, wavelet.get()));

  qel_transform2D_t* t = QEL_CAST_IN(kUnit, qel_transform2D_t, separable.get());
  Mat coefficients(t->transform(t, m.get()));
  m.reset();

  Mat shown(mat_new_apply_function(coefficients.get(), rescale_image, NULL));
  if (!write_pgm("wavelet_separable.pgm", shown.get())) return 1;
  shown.reset();

  t = QEL_CAST_IN(kUnit, qel_transform2D_t, separable.get());
  Mat r(t->itransform(t, coefficients.get()));
  coefficients.reset();

  separable.reset();
  wavelet.reset();
  if (!write_pgm("separable.pgm", r.get())) return 1;
  r.reset();

  // ---- Image: a five-level two-dimensional 9/7 wavelet ----
  char type = 0;
  char comments[1000] = "";
  int width = 0, height = 0, max_value = 0;
  pnm_info(kImage, &type, &width, &height, &max_value, comments, sizeof comments);
  std::printf("file name = %s\npnm type = %c\n%dx%d -> maxval=%d\ncomments=%s\n", kImage, type,
              width, height, max_value, comments);

  m = read_image();
  if (!m) return 1;
  std::printf("height(m) = %d\tmaxheight(m) = %d\nwidth(m) = %d\tmaxwidth(m) = %d\n",
              mat_height(m.get()), mat_height_max(m.get()), mat_width(m.get()), mat_width_max(m.get()));
  std::fflush(stdout);

  Object wavelet2D(std::malloc(sizeof(qel_wavelet2D_t)));
  qel_wavelet2D_t_instanciate(wavelet2D.get(), 0, qel_wavelet_lifting_97, 5);

  t = wavelet2D_transform(wavelet2D.get());
  Mat pyramid(t->transform(t, m.get()));
  m.reset();

  shown.reset(mat_new_apply_function(pyramid.get(), rescale_image, NULL));
  if (!write_pgm("wavelet.pgm", shown.get())) return 1;
  shown.reset();

  t = wavelet2D_transform(wavelet2D.get());
  r.reset(t->itransform(t, pyramid.get()));
  pyramid.reset();

  wavelet2D.reset();
  if (!write_pgm("out.pgm", r.get())) return 1;
  return 0;
}
