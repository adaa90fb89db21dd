// Playlist reading and echo, the image table, saved-image names.
#include "apps/sbmark/playlist.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

enum class Scan { ok, none, end, range };

int skip_space(FILE* in) {
  int c;
  do c = getc(in);
  while (c != EOF && isspace(c));
  return c;
}

// Reads a decimal int the way a formatted scan does: white space skipped, an
// optional sign, then digits.  Without digits nothing but the sign is
// consumed and the value is left alone.  Values beyond int are reported
// instead of wrapping.
Scan read_int(FILE* in, int* value) {
  int c = skip_space(in);
  if (c == EOF) return Scan::end;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = getc(in);
  }
  if (c == EOF || !isdigit(c)) {
    if (c != EOF) ungetc(c, in);
    return Scan::none;
  }
  long long v = 0;
  bool too_big = false;
  for (; c != EOF && isdigit(c); c = getc(in)) {
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) {
      too_big = true;
      v = 0;
    }
  }
  if (c != EOF) ungetc(c, in);
  if (negative) v = -v;
  if (too_big || v > INT_MAX || v < INT_MIN) return Scan::range;
  *value = static_cast<int>(v);
  return Scan::ok;
}

// Reads one white-space delimited word into name (SB_NAME_SIZE bytes).  At
// the end of the input the name is left alone.
Scan read_name(FILE* in, char* name) {
  int c = skip_space(in);
  if (c == EOF) return Scan::end;
  char word[SB_NAME_SIZE];
  size_t n = 0;
  for (; c != EOF && !isspace(c); c = getc(in)) {
    if (n == SB_NAME_SIZE - 1) return Scan::range;
    word[n++] = static_cast<char>(c);
  }
  if (c != EOF) ungetc(c, in);
  word[n] = '\0';
  memcpy(name, word, n + 1);
  return Scan::ok;
}

int refuse(FILE* err, const char* source, const char* what) {
  fprintf(err, "sbmark: playlist %s: %s\n", source, what);
  return -1;
}

int refuse_image(FILE* err, const char* source, int i, const char* what) {
  fprintf(err, "sbmark: playlist %s: image %d: %s\n", source, i, what);
  return -1;
}

}  // namespace

extern "C" int sb_saved_name(char* buf, size_t size, const sb_image* image) {
  return snprintf(buf, size, "marked_sb.%d.%d_%s", image->sb_level, image->sb_type,
                  image->name);
}

extern "C" int sb_playlist_read(FILE* in, FILE* echo, FILE* err, const char* source,
                                sb_playlist* pl) {
  memset(pl, 0, sizeof *pl);

  if (read_int(in, &pl->curve) == Scan::range)
    return refuse(err, source, "the curve type is out of range");
  fprintf(echo, "curve: %d (1: linear, 2: ^2, 3: sqrt\n", pl->curve);

  int count = 0;
  Scan s = read_int(in, &count);
  if (s == Scan::range) return refuse(err, source, "malformed playlist: the image count is out of range");
  if (s != Scan::ok) return refuse(err, source, "malformed playlist: the image count is not a number");
  if (count < 0 || count > SB_MAX_IMAGES) {
    fprintf(err, "sbmark: playlist %s: %d images; from 0 to %d are supported\n", source, count,
            SB_MAX_IMAGES);
    return -1;
  }
  pl->count = count;
  fprintf(echo, "%d  images\n", count);

  for (int i = 1; i <= count; i++) {
    sb_image* im = &pl->images[i];
    if (read_name(in, im->name) == Scan::range)
      return refuse_image(err, source, i, "name longer than 255 characters");
    fprintf(echo, "%s\n", im->name);
    int* fields[3] = {&im->levels, &im->sb_level, &im->sb_type};
    for (int* field : fields) {
      if (read_int(in, field) == Scan::range)
        return refuse_image(err, source, i, "number out of range");
      fprintf(echo, "%d\n", *field);
    }
    // Fewer than one level means none, as for the library's wavelet.
    if (im->levels > SB_MAX_LEVELS) {
      fprintf(err, "sbmark: playlist %s: image %d: %d wavelet levels; at most %d are supported\n",
              source, i, im->levels, SB_MAX_LEVELS);
      return -1;
    }
    char saved[SB_NAME_SIZE];
    if (sb_saved_name(saved, sizeof saved, im) >= SB_NAME_SIZE)
      return refuse_image(err, source, i,
                          "name too long: the marked image name would exceed 255 characters");
  }
  return 0;
}

extern "C" int sb_playlist_load(int argc, char** argv, FILE* echo, FILE* err,
                                sb_playlist* pl) {
  const bool from_args = argc > 1;
  const char* path = from_args ? argv[1] : "playlist2.txt";
  FILE* in = fopen(path, "r");
  if (!in) {
    fprintf(echo, from_args ? "problem while opening argv[1]\n"
                            : "problem while opening playlist2.txt\n");
    return -1;
  }
  int status = sb_playlist_read(in, echo, err, path, pl);
  fclose(in);
  return status;
}

extern "C" void shuffle(int* order, int n) {
  srand(static_cast<unsigned>(time(nullptr)));
  if (n < 1) return;
  for (int i = 0; i < n; i++) order[i] = i;
  // The partner is drawn from all n positions, not from i to n - 1.
  for (int i = 0; i < n; i++) {
    const int j = rand() % n;
    const int t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  for (int i = 0; i < n; i++) order[i] += 1;
}
