// RIFF WAVE PCM files as matrices: header, byte and sample routines.
#include "io/wav.h"

#include <climits>
#include <cstdint>

#include "containers/memory_impl.h"
#include "io/diagnostics.h"
#include "io/file_impl.h"

namespace {

// How many data bytes a file may lack and still be read as its header says
// (one warning per missing byte, the byte taken as 0).  A data size pointing
// further past the end of the file is cut to the whole frames present, so a
// 44-byte file can neither size a huge matrix nor print billions of
// warnings.
constexpr long long kMaxMissingBytes = 4096;

// The RIFF size and data size fields are 32-bit.
constexpr long long kMaxDataBytes = 0xffffffffLL - 36;

int container_bytes(int bits) { return (bits + 7) / 8; }

bool valid_depth(int bits) { return bits >= 1 && bits <= 32; }

// ---- Sample coding, shared by the stream routines and the whole-file ones ----

// The sample of depth `bits` held in its container bytes (little-endian,
// left-justified); 8-bit samples are unsigned with an offset of 128.
int decode_sample(const unsigned char* bytes, int bits) {
  if (bits == 8) return int(bytes[0]) - 128;
  int n = container_bytes(bits);
  uint32_t v = 0;
  for (int k = 0; k < n; k++) v |= uint32_t(bytes[k]) << (8 * k);
  v <<= 32 - 8 * n;                           // container's top bit -> bit 31
  return int32_t(v) >> (32 - bits);           // sign-extended top `bits` bits
}

void encode_sample(unsigned char* bytes, int bits, int value) {
  uint32_t v = uint32_t(value);
  if (bits == 8) v += 128;
  int n = container_bytes(bits);
  v <<= 8 * n - bits;
  for (int k = 0; k < n; k++) bytes[k] = static_cast<unsigned char>(v >> (8 * k));
}

// ---- Per-type sample conversions ----

// Rounding half away from zero, saturated to the depth's range.
int to_sample(double x, int bits) {
  double max = double((int64_t(1) << (bits - 1)) - 1);
  double min = -max - 1;
  if (x > 0) x += 0.5;
  if (x < 0) x -= 0.5;
  if (x < min) x = min;
  if (x > max) x = max;
  if (x != x) return 0;  // NaN has no sample value
  return int(x);
}

// Written as it is; the left justification drops the bits beyond the depth.
int to_sample(int x, int) { return x; }

// ---- Whole files, once for every element type ----

template <class T>
T** wav_new_empty() {
  return static_cast<T**>(__Mat_new(int(sizeof(T)), 0, 0));
}

template <class T>
T** wav_read(const char* filename) {
  FILE* f = qel::open_or_report(filename, "r+b");
  if (!f) return nullptr;
  qel::file_owner file(f);
  int channels, rate, bits, length;
  if (!wav_read_header(f, &channels, &rate, &bits, &length)) {
    std::fclose(file.release());
    return wav_new_empty<T>();
  }
  int b = container_bytes(bits);
  long long frame = (long long)b * channels;
  long long wanted = frame * length;
  qel::vector<unsigned char> data = qel::read_at_most(f, wanted);
  std::fclose(file.release());

  long long missing = wanted - (long long)data.size();
  if (missing > kMaxMissingBytes) {
    length = int((long long)data.size() / frame);
    qel_warning("WAV: data size points past the end of the file; %d samples per channel read\n",
                length);
  } else {
    for (long long k = 0; k < missing; k++) qel_warning("unexpected end of file\n");
  }
  data.resize(size_t(frame * length), 0);

  T** m = static_cast<T**>(__Mat_new(int(sizeof(T)), channels, length));
  const unsigned char* p = data.data();
  for (int t = 0; t < length; t++)
    for (int c = 0; c < channels; c++, p += b) m[c][t] = T(decode_sample(p, bits));
  return m;
}

template <class T>
void wav_write(const char* filename, T* const* m, int rate, int bits) {
  if (!valid_depth(bits)) {
    qel_warning("WAV: cannot write %d bits per sample\n", bits);
    return;
  }
  int channels = Mat_height(m);
  int length = Mat_width(m);
  int b = container_bytes(bits);
  if (wav_file_size(channels, length, bits) < 0) {
    qel_warning("WAV: %d channels of %d samples do not fit a wav file\n", channels, length);
    return;
  }
  FILE* f = qel::open_or_report(filename, "w+b");
  if (!f) return;
  qel::file_owner file(f);
  wav_write_header(f, channels, rate, bits, length);
  qel::vector<unsigned char> frame(size_t(b) * size_t(channels));
  for (int t = 0; t < length && channels > 0; t++) {
    unsigned char* p = frame.data();
    for (int c = 0; c < channels; c++, p += b) encode_sample(p, bits, to_sample(m[c][t], bits));
    std::fwrite(frame.data(), 1, frame.size(), f);
  }
  std::fclose(file.release());
}

// Reads four bytes and compares them with a chunk or form identifier.
bool expect_id(FILE* f, const char* id) {
  bool match = true;
  for (int k = 0; k < 4; k++)
    if (wav_read8(f) != static_cast<unsigned char>(id[k])) match = false;
  return match;
}

void write_id(FILE* f, const char* id) { std::fwrite(id, 1, 4, f); }

}  // namespace

// ---- Bytes ----

unsigned int wav_read8(FILE* f) {
  int c = std::fgetc(f);
  if (c == EOF) {
    qel_warning("unexpected end of file\n");
    return 0;
  }
  return unsigned(c);
}

unsigned int wav_read16(FILE* f) {
  unsigned int lo = wav_read8(f);
  return lo | (wav_read8(f) << 8);
}

unsigned int wav_read32(FILE* f) {
  unsigned int lo = wav_read16(f);
  return lo | (wav_read16(f) << 16);
}

void wav_write8(FILE* f, unsigned int value) { std::fputc(int(value & 0xff), f); }

void wav_write16(FILE* f, unsigned int value) {
  wav_write8(f, value);
  wav_write8(f, value >> 8);
}

void wav_write32(FILE* f, unsigned int value) {
  wav_write16(f, value);
  wav_write16(f, value >> 16);
}

// ---- Samples ----

int wav_read_sample(FILE* f, int bits) {
  if (!valid_depth(bits)) return 0;
  unsigned char bytes[4];
  int n = container_bytes(bits);
  for (int k = 0; k < n; k++) bytes[k] = static_cast<unsigned char>(wav_read8(f));
  return decode_sample(bytes, bits);
}

void wav_write_sample(FILE* f, int bits, int value) {
  if (!valid_depth(bits)) return;
  unsigned char bytes[4];
  encode_sample(bytes, bits, value);
  std::fwrite(bytes, 1, size_t(container_bytes(bits)), f);
}

// ---- Header ----

int wav_read_header(FILE* f, int* channels, int* rate, int* bits, int* length) {
  *channels = *rate = *bits = *length = 0;
  if (!expect_id(f, "RIFF")) {
    qel_warning("Invalid format file: not a wav file\n");
    return 0;
  }
  wav_read32(f);  // RIFF size
  if (!expect_id(f, "WAVE") || !expect_id(f, "fmt ")) {
    qel_warning("Invalid format file: not a wav file\n");
    return 0;
  }
  wav_read32(f);  // format chunk size: the 16-byte form is assumed
  if (wav_read16(f) != 1) {
    qel_warning("WAV: unsupported compressed file\n");
    return 0;
  }
  int c = int(wav_read16(f));
  if (c == 0) {
    qel_warning("Invalid format file: invalid number of channels\n");
    return 0;
  }
  *channels = c;
  int r = int32_t(wav_read32(f));
  if (r <= 0) {
    qel_warning("Invalid format file: invalid sampling rate\n");
    return 0;
  }
  *rate = r;
  wav_read32(f);  // byte rate
  wav_read16(f);  // block alignment
  int b = int(wav_read16(f));
  if (!valid_depth(b)) {
    qel_warning("Invalid format file: invalid number of bits per sample\n");
    return 0;
  }
  *bits = b;
  if (!expect_id(f, "data")) {
    qel_warning("Invalid format file: not a wav file\n");
    return 0;
  }
  long long samples = (long long)wav_read32(f) / ((long long)container_bytes(b) * c);
  *length = int(samples < INT_MAX ? samples : INT_MAX);
  return 1;
}

void wav_write_header(FILE* f, int channels, int rate, int bits, int length) {
  uint32_t b = uint32_t(container_bytes(bits));
  uint32_t data = b * uint32_t(length) * uint32_t(channels);
  write_id(f, "RIFF");
  wav_write32(f, data + 36);
  write_id(f, "WAVE");
  write_id(f, "fmt ");
  wav_write32(f, 16);
  wav_write16(f, 1);
  wav_write16(f, uint32_t(channels));
  wav_write32(f, uint32_t(rate));
  wav_write32(f, uint32_t(rate) * uint32_t(channels) * b);
  wav_write16(f, uint32_t(channels) * b);
  wav_write16(f, uint32_t(bits));
  write_id(f, "data");
  wav_write32(f, data);
}

// ---- Header information and whole files ----

int wav_info(const char* filename, int* channels, int* rate, int* bits, int* length) {
  FILE* f = qel::open_or_report(filename, "r+b");
  if (!f) return 0;
  qel::file_owner file(f);  // a warning handler may throw
  wav_read_header(f, channels, rate, bits, length);
  std::fclose(file.release());
  return 1;
}

long long wav_file_size(int channels, int length, int bits) {
  if (!valid_depth(bits) || channels < 0 || length < 0 || channels > 65535) return -1;
  long long data = (long long)container_bytes(bits) * channels * length;  // below 2^50: no overflow
  return data > kMaxDataBytes ? -1 : 44 + data;
}

mat mat_wav_read(const char* filename) { return wav_read<double>(filename); }
imat imat_wav_read(const char* filename) { return wav_read<int>(filename); }
void mat_wav_write(const char* filename, const mat m, int rate, int bits) {
  wav_write(filename, m, rate, bits);
}
void imat_wav_write(const char* filename, const imat m, int rate, int bits) {
  wav_write(filename, m, rate, bits);
}
