// sbmark's redraw after a key press, the path the observer waits on: mark
// the chosen subband (add_dwt_sb_smooth), rebuild the luminance with a new
// 9/7 wavelet object (inverse transform, copy into Yr), and convert the
// planes into the pixels of a 24-bit display surface.  Built when the viewer
// is (QEL_PROGRAMS, SDL 1.2); the surface is an SDL surface in memory, no
// display is opened.
//
// Two heaps: "kept" as a program that keeps its freed pages (malloc's trim
// threshold raised), "returned" with glibc's defaults, where the rebuilt
// matrix freed at the end of a redraw goes back to the system and the next
// redraw faults its pages in again.  _nodraw leaves the conversion out.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "apps/sbmark/colour.h"
#include "apps/sbmark/display.h"
#include "apps/sbmark/marking.h"
#include "apps/sbmark/wavelet_object.h"
#include "qel.h"

namespace {

constexpr int kLevels = 5;

struct Screen {
  int n;
  mat y, cr, cb, dy, dn, mk, yr;
  SDL_Surface* display;

  explicit Screen(int size) : n(size) {
    y = mat_new(n, n);
    cr = mat_new(n, n);
    cb = mat_new(n, n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        y[i][j] = 128 + 100 * std::sin(0.01 * i * j);
        cr[i][j] = 10 * std::cos(0.02 * i);
        cb[i][j] = 10 * std::sin(0.03 * j);
      }
    mk = mat_new(n, n);
    yr = mat_new(n, n);
    void* w = sb_wavelet_new(kLevels);
    dy = sb_wavelet_transform(w, y);
    mat noise = mat_new(n, n);
    create_noise(noise, n, n);
    dn = sb_wavelet_transform(w, noise);
    mat_delete(noise);
    sb_wavelet_delete(w);
    display = sb_display_surface(n, n);
  }
  ~Screen() {
    for (mat m : {y, cr, cb, dy, dn, mk, yr}) mat_delete(m);
    if (display) SDL_FreeSurface(display);
  }

  void draw(int x, int y0, int r, int g, int b) { DrawPixel(display, x, y0, Uint8(r), Uint8(g), Uint8(b)); }
};

void sink(void* context, int x, int y, int r, int g, int b) { static_cast<Screen*>(context)->draw(x, y, r, g, b); }

// The body of sbmark's redraw, with the strength a of the key press.
void redraw(Screen& s, double a, bool draw) {
  add_dwt_sb_smooth(s.mk, s.dn, s.dy, 2, 1, a, 0.0, 1);
  void* w = sb_wavelet_new(kLevels);
  mat rebuilt = sb_wavelet_itransform(w, s.mk);
  sb_wavelet_delete(w);
  mat_copy(s.yr, rebuilt);
  mat_delete(rebuilt);
  if (draw) {
    sb_lock(s.display);
    sb_render_planes(s.yr, s.cr, s.cb, 1, sink, &s);
    sb_unlock(s.display);
  }
}

void BM_Redraw(benchmark::State& state, bool keep_heap, bool draw) {
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, keep_heap ? 1 << 30 : 128 * 1024);
#else
  if (!keep_heap) {
    state.SkipWithError("glibc only");
    return;
  }
#endif
  Screen s(int(state.range(0)));
  if (!s.display) {
    state.SkipWithError("no SDL surface");
    return;
  }
  double a = 0;
  for (auto _ : state) redraw(s, a += 0.01, draw);
  state.counters["per_px"] = benchmark::Counter(double(s.n) * s.n, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Redraw, kept, true, true)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Redraw, returned, false, true)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Redraw, kept_nodraw, true, false)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Redraw, returned_nodraw, false, false)->Arg(1024)->Unit(benchmark::kMillisecond);
