// Vector and matrix records on streams and in memory; packed bit files.
//
// Each element form is a pair of types, the element in memory and the
// element as stored; one template per operation covers the ten forms.  On a
// little-endian host the forms stored as they are in memory move as whole
// blocks, straight between the stream and the container.
#include "io/binfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "containers/mat_impl.h"
#include "containers/memory_impl.h"
#include "containers/vec_impl.h"
#include "io/diagnostics.h"
#include "io/file_impl.h"

namespace {

// ---- Little-endian scalars ----

template <class U>
void put_le(unsigned char* d, U u) {
  for (size_t k = 0; k < sizeof(U); k++) d[k] = static_cast<unsigned char>(u >> (8 * k));
}

template <class U>
U get_le(const unsigned char* s) {
  U u = 0;
  for (size_t k = 0; k < sizeof(U); k++) u = U(u | U(s[k]) << (8 * k));
  return u;
}

template <class S>
void store(unsigned char* d, S x) {
  if constexpr (std::is_same_v<S, double>) put_le(d, std::bit_cast<uint64_t>(x));
  else if constexpr (std::is_same_v<S, float>) put_le(d, std::bit_cast<uint32_t>(x));
  else if constexpr (std::is_same_v<S, int>) put_le(d, uint32_t(x));
  else if constexpr (std::is_same_v<S, byte>) d[0] = x;
  else {
    store(d, x.r);
    store(d + 8, x.i);
  }
}

template <class S>
S load(const unsigned char* s) {
  if constexpr (std::is_same_v<S, double>) return std::bit_cast<double>(get_le<uint64_t>(s));
  else if constexpr (std::is_same_v<S, float>) return std::bit_cast<float>(get_le<uint32_t>(s));
  else if constexpr (std::is_same_v<S, int>) return int(get_le<uint32_t>(s));
  else if constexpr (std::is_same_v<S, byte>) return s[0];
  else return qel_cplx_make(load<double>(s), load<double>(s + 8));
}

// ---- Element forms ----

// M is the element in memory, S the element as stored (a float for the fvec
// and fmat records, the element itself otherwise).
template <class M, class S = M>
struct Form {
  using Memory = M;
  static constexpr size_t size = sizeof(S);
  // Stored bytes equal the bytes in memory: whole blocks move unchanged.
  static constexpr bool raw = std::is_same_v<M, S> && std::endian::native == std::endian::little;

  static void encode(const M* src, size_t n, unsigned char* dst) {
    if constexpr (raw) std::memcpy(dst, src, n * size);
    else for (size_t i = 0; i < n; i++) store(dst + i * size, S(src[i]));
  }
  static void decode(const unsigned char* src, size_t n, M* dst) {
    if constexpr (raw) std::memcpy(dst, src, n * size);
    else for (size_t i = 0; i < n; i++) dst[i] = M(load<S>(src + i * size));
  }
};

using DoubleForm = Form<double>;
using FloatForm = Form<double, float>;
using IntForm = Form<int>;
using ByteForm = Form<byte>;
using ComplexForm = Form<cplx>;

// Elements converted per chunk when they cannot move as a block.
constexpr size_t kChunkElements = 4096;

// A record without elements may still size memory: h empty rows, or one row
// of capacity w.  Beyond this the reader refuses it, and so the writer does
// not write it: every record the library writes reads back.
constexpr int kMaxEmptyExtent = 4096;

// The most bytes a bit file may have: 8 bits each must fit an int.
constexpr long long kMaxBitFileBytes = INT_MAX / 8;

// ---- Writing ----

void write_int(FILE* f, int n) {
  unsigned char b[4];
  put_le(b, uint32_t(n));
  std::fwrite(b, 1, sizeof b, f);
}

template <class F>
void write_elements(FILE* f, const typename F::Memory* v, size_t n) {
  if (n == 0) return;
  if constexpr (F::raw) {
    std::fwrite(v, F::size, n, f);
  } else {
    qel::vector<unsigned char> bytes(std::min(n, kChunkElements) * F::size);
    for (size_t i = 0; i < n; i += kChunkElements) {
      size_t step = std::min(n - i, kChunkElements);
      F::encode(v + i, step, bytes.data());
      std::fwrite(bytes.data(), F::size, step, f);
    }
  }
}

// ---- Reading ----

bool read_int(FILE* f, int* n) {
  unsigned char b[4];
  if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
  *n = int(get_le<uint32_t>(b));
  return true;
}

// Bytes a stream still holds when that can be known (a regular file); -1
// otherwise (pipes, memory streams).
long long known_remaining(FILE* f) {
  int fd = fileno(f);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  long position = std::ftell(f);
  if (position < 0) return -1;
  return st.st_size > position ? (long long)st.st_size - position : 0;
}

// The elements of one record.  open() finds out whether the stream holds
// them all before the caller allocates anything for them: from the size of a
// regular file, or else by reading them into a buffer that grows only with
// the bytes really read.  take() then hands them out in order.
class Body {
 public:
  explicit Body(FILE* f) : f_(f) {}

  bool open(long long bytes) {
    long long remaining = known_remaining(f_);
    if (remaining >= 0) return bytes <= remaining;
    buffered_ = true;
    bytes_ = qel::read_at_most(f_, bytes);
    return (long long)bytes_.size() == bytes;
  }

  template <class F>
  bool take(typename F::Memory* dst, size_t n) {
    if (n == 0) return true;
    if (buffered_) {
      F::decode(bytes_.data() + used_, n, dst);
      used_ += n * F::size;
      return true;
    }
    if constexpr (F::raw) {
      return std::fread(dst, F::size, n, f_) == n;
    } else {
      qel::vector<unsigned char> chunk(std::min(n, kChunkElements) * F::size);
      for (size_t i = 0; i < n; i += kChunkElements) {
        size_t step = std::min(n - i, kChunkElements);
        if (std::fread(chunk.data(), F::size, step, f_) != step) return false;
        F::decode(chunk.data(), step, dst + i);
      }
      return true;
    }
  }

 private:
  FILE* f_;
  bool buffered_ = false;
  qel::vector<unsigned char> bytes_;
  size_t used_ = 0;
};

// ---- Vector records ----

template <class F>
void vec_write(FILE* f, const typename F::Memory* v) {
  int n = qel::length(v);
  write_int(f, n);
  write_elements<F>(f, v, size_t(n));
}

// Into an existing vector of the record's length.  The elements are staged
// first, so a record cut short leaves the caller's vector as it was.
template <class F>
int vec_read(FILE* f, typename F::Memory* v) {
  using M = typename F::Memory;
  int n;
  if (!read_int(f, &n) || n != qel::length(v)) return 0;
  if (n == 0) return 1;
  Body body(f);
  if (!body.open((long long)n * F::size)) return 0;
  qel::vector<M> staged(size_t(n), M{});
  if (!body.template take<F>(staged.data(), size_t(n))) return 0;
  std::copy(staged.begin(), staged.end(), v);
  return 1;
}

template <class F>
typename F::Memory* vec_new_read(FILE* f) {
  using M = typename F::Memory;
  int n;
  if (!read_int(f, &n) || n < 0) return nullptr;
  Body body(f);
  if (!body.open((long long)n * F::size)) return nullptr;
  qel::owner<M*> v(qel::vec_new<M>(n));
  if (!body.template take<F>(v.get(), size_t(n))) return nullptr;
  return v.release();
}

// ---- Matrix records ----

template <class F>
int mat_write(FILE* f, const typename F::Memory* const* m) {
  int h = qel::height(m), w = qel::width(m);
  if ((h == 0 || w == 0) && std::max(h, w) > kMaxEmptyExtent) {
    qel_warning("a %d x %d matrix has no elements but more than %d rows or columns: not written", h, w,
                kMaxEmptyExtent);
    return 0;
  }
  write_int(f, h);
  write_int(f, w);
  if (h == 0 || w == 0) return 0;
  for (int i = 0; i < h; i++) write_elements<F>(f, m[i], size_t(w));
  return h;
}

template <class F>
typename F::Memory** mat_new_read(FILE* f) {
  using M = typename F::Memory;
  int h, w;
  if (!read_int(f, &h) || !read_int(f, &w) || h < 0 || w < 0) return nullptr;
  if ((h == 0 || w == 0) && std::max(h, w) > kMaxEmptyExtent) return nullptr;
  // h * w < 2^62; the stream cannot hold more than 2^62 bytes anyway.
  long long elements = (long long)h * w;
  if (elements > (1LL << 62) / (long long)F::size) return nullptr;
  // A tall record of narrow rows costs far more in memory than in the
  // stream: refused beyond the readers' bound, rows counted.
  long long record = 8 + elements * (long long)F::size;
  long long bytes = qel::matrix_bytes(h, w, (long long)sizeof(M));
  if (!qel::fits_input(bytes, record)) {
    qel_warning("Matrix record of %d x %d refused: %lld bytes in memory for a record of %lld bytes\n", h, w,
                bytes, record);
    return nullptr;
  }
  Body body(f);
  if (!body.open(elements * (long long)F::size)) return nullptr;
  qel::owner<M**> m(qel::mat_new<M>(h, w));
  for (int i = 0; i < h && w > 0; i++)
    if (!body.template take<F>(m.get()[i], size_t(w))) return nullptr;
  return m.release();
}

// ---- Records in memory ----

template <class F>
int vec_memory_read(const void* record, typename F::Memory* v) {
  const unsigned char* p = static_cast<const unsigned char*>(record);
  int n = int(get_le<uint32_t>(p));
  long long size = 4 + (long long)n * (long long)F::size;
  if (n < 0 || size > INT_MAX) return 0;
  F::decode(p + 4, size_t(std::min(n, qel::length(v))), v);
  return int(size);
}

}  // namespace

extern "C" {

void vec_fwrite(FILE* f, const double* v) { vec_write<DoubleForm>(f, v); }
void fvec_fwrite(FILE* f, const double* v) { vec_write<FloatForm>(f, v); }
void ivec_fwrite(FILE* f, const int* v) { vec_write<IntForm>(f, v); }
void bvec_fwrite(FILE* f, const byte* v) { vec_write<ByteForm>(f, v); }
void cvec_fwrite(FILE* f, const cplx* v) { vec_write<ComplexForm>(f, v); }

int vec_fread(FILE* f, vec v) { return vec_read<DoubleForm>(f, v); }
int fvec_fread(FILE* f, vec v) { return vec_read<FloatForm>(f, v); }
int ivec_fread(FILE* f, ivec v) { return vec_read<IntForm>(f, v); }
int bvec_fread(FILE* f, bvec v) { return vec_read<ByteForm>(f, v); }
int cvec_fread(FILE* f, cvec v) { return vec_read<ComplexForm>(f, v); }

vec vec_new_fread(FILE* f) { return vec_new_read<DoubleForm>(f); }
vec fvec_new_fread(FILE* f) { return vec_new_read<FloatForm>(f); }
ivec ivec_new_fread(FILE* f) { return vec_new_read<IntForm>(f); }
bvec bvec_new_fread(FILE* f) { return vec_new_read<ByteForm>(f); }
cvec cvec_new_fread(FILE* f) { return vec_new_read<ComplexForm>(f); }

int mat_fwrite(FILE* f, const mat m) { return mat_write<DoubleForm>(f, m); }
int fmat_fwrite(FILE* f, const mat m) { return mat_write<FloatForm>(f, m); }
int imat_fwrite(FILE* f, const imat m) { return mat_write<IntForm>(f, m); }
int bmat_fwrite(FILE* f, const bmat m) { return mat_write<ByteForm>(f, m); }
int cmat_fwrite(FILE* f, const cmat m) { return mat_write<ComplexForm>(f, m); }

mat mat_new_fread(FILE* f) { return mat_new_read<DoubleForm>(f); }
imat imat_new_fread(FILE* f) { return mat_new_read<IntForm>(f); }
bmat bmat_new_fread(FILE* f) { return mat_new_read<ByteForm>(f); }
cmat cmat_new_fread(FILE* f) { return mat_new_read<ComplexForm>(f); }

int vec_sread(const void* record, vec v) { return vec_memory_read<DoubleForm>(record, v); }
int ivec_sread(const void* record, ivec v) { return vec_memory_read<IntForm>(record, v); }

bvec bvec_file_read_bits(const char* filename, int n) {
  const char* name = filename ? filename : "(null)";
  // Reading needs read access only: an update mode would refuse a read-only
  // file, and on a named pipe it would hold a writer end itself and never
  // see the end of the data.
  FILE* f = filename ? std::fopen(filename, "rb") : nullptr;
  if (!f) qel_error("Unable to open file %s\n", name);
  qel::file_owner file(f);
  // The buffer grows with the bytes really read, never with n.
  long long wanted = n > 0 ? ((long long)n + 7) / 8 : kMaxBitFileBytes + 1;
  qel::vector<unsigned char> bytes = qel::read_at_most(f, wanted);
  std::fclose(file.release());
  if (n <= 0) {
    if ((long long)bytes.size() > kMaxBitFileBytes) qel_error("Too many bits in file %s\n", name);
    n = int(8 * bytes.size());
  } else if ((long long)bytes.size() < wanted) {
    qel_error("Incorrect number of bits read from file %s\n", name);
  }
  bvec bits = bvec_new(n);
  bvec_unpack(bits, bytes.data());
  return bits;
}

void bvec_file_write_bits(const char* filename, const byte* bits) {
  const char* name = filename ? filename : "(null)";
  FILE* f = filename ? std::fopen(filename, "w+b") : nullptr;
  if (!f) qel_error("Unable to create the file %s\n", name);
  qel::file_owner file(f);
  int n = qel::length(bits);
  int packed_length = int(((long long)n + 7) / 8);
  // Only the lowest bit of each element counts.
  qel::vector<unsigned char> packed(size_t(packed_length), 0);
  for (int i = 0; i < n; i++)
    if (bits[i] & 1) packed[size_t(i / 8)] |= static_cast<unsigned char>(0x80u >> (i % 8));
  size_t blocks = packed_length > 0 ? std::fwrite(packed.data(), size_t(packed_length), 1, f) : 0;
  std::printf("bvec_length(v)   = %d\n", n);
  std::printf("bvec_length(buf) = %d\n", packed_length);
  std::printf("return_code      = %d\n", int(blocks));
  // An empty vector is an empty file; otherwise the block and the close must
  // both succeed (a full disk shows only when the buffer is flushed).
  bool closed = qel::close_written(file.release());
  if ((n > 0 && blocks != 1) || !closed) qel_error("Could not write a bit vector in file %s\n", name);
}

}  // extern "C"
