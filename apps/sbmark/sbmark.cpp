// sbmark: the full-screen subband-marking experiment.
//
// Reads the playlist, starts the logs, opens a full-screen video mode and
// shows the introduction, every playlist image once in a shuffled order,
// and the closing screen.  On each image the observer tunes the strength of
// the noise added to one wavelet subband of the luminance and validates; the
// marked image is saved and the coefficients are logged.
#include "SDL.h"
#include "SDL_image.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "apps/sbmark/colour.h"
#include "apps/sbmark/display.h"
#include "apps/sbmark/keyloop.h"
#include "apps/sbmark/logs.h"
#include "apps/sbmark/marking.h"
#include "apps/sbmark/playlist.h"
#include "apps/sbmark/sbmark.h"
#include "apps/sbmark/wavelet_object.h"
#include "containers/mat.h"
#include "random/mt19937.h"

namespace {

// The key loop numbers its keys as SDL 1.2 does.
constexpr bool same_key(int ours, SDLKey sdl) { return ours == static_cast<int>(sdl); }
static_assert(same_key(SB_KEY_RETURN, SDLK_RETURN) && same_key(SB_KEY_ESCAPE, SDLK_ESCAPE) &&
                  same_key(SB_KEY_SPACE, SDLK_SPACE) && same_key(SB_KEY_1, SDLK_1) &&
                  same_key(SB_KEY_9, SDLK_9) && same_key(SB_KEY_O, SDLK_o) &&
                  same_key(SB_KEY_UP, SDLK_UP) && same_key(SB_KEY_DOWN, SDLK_DOWN) &&
                  same_key(SB_KEY_RIGHT, SDLK_RIGHT) && same_key(SB_KEY_LEFT, SDLK_LEFT),
              "key numbers of the key loop are SDL's");

struct Run {
  sb_playlist* pl;
  sb_logs logs;
  SDL_Surface* screen;
  int order[SB_MAX_IMAGES + 2];
};

enum class ScreenEnd { next, failed, quit };

// One screen: its image, planes, coefficients and wavelet object.
struct Screen {
  int kind;
  sb_image* entry;
  SDL_Surface* loaded = nullptr;
  SDL_Surface* rgb = nullptr;
  SDL_Surface* display = nullptr;
  mat y = nullptr, cr = nullptr, cb = nullptr;
  mat dy = nullptr, dn = nullptr, mk = nullptr, yr = nullptr;
  void* wavelet = nullptr;

  void release() {
    if (wavelet) sb_wavelet_delete(wavelet);
    for (mat m : {yr, mk, dy, dn, y, cr, cb})
      if (m) mat_delete(m);
    if (display) SDL_FreeSurface(display);
    if (rgb && rgb != loaded) SDL_FreeSurface(rgb);
    if (loaded) SDL_FreeSurface(loaded);
  }
};

void draw_pixel(void* surface, int x, int y, int r, int g, int b) {
  DrawPixel(static_cast<SDL_Surface*>(surface), x, y, static_cast<Uint8>(r),
            static_cast<Uint8>(g), static_cast<Uint8>(b));
}

void render(Run& run, Screen& s, mat luminance, int clamp) {
  sb_lock(s.display);
  sb_render_planes(luminance, s.cr, s.cb, clamp, draw_pixel, s.display);
  sb_unlock(s.display);
  sb_show_centred(run.screen, s.display);
}

// Loads the screen's image.  Returns false after the failure message.
bool load(Screen& s, int k) {
  const char* path = s.kind == SB_SCREEN_INTRO     ? "intro.bmp"
                     : s.kind == SB_SCREEN_CLOSING ? "thanks.bmp"
                                                   : s.entry->name;
  s.loaded = IMG_Load(path);
  if (!s.loaded) {
    if (s.kind == SB_SCREEN_INTRO) {
      printf("IMG_Load (intro): %s\n", SDL_GetError());
    } else if (s.kind == SB_SCREEN_CLOSING) {
      printf("IMG_Load (thanks): %s\n", SDL_GetError());
    } else {
      printf("IMG_Load: %s\n", SDL_GetError());
      printf("k2 : %d, name : %s\n", k, s.entry->name);
    }
    return false;
  }
  if (s.kind == SB_SCREEN_IMAGE)
    printf("loaded %s: %dx%d %dbpp, marking SB (%d,%d)\n", s.entry->name, s.loaded->w,
           s.loaded->h, s.loaded->format->BitsPerPixel, s.entry->sb_level, s.entry->sb_type);
  // Palette, 16-bit and differently ordered images are read through a 24-bit
  // copy, so the planes never read past a row or swap channels.
  s.rgb = sb_rgb_surface(s.loaded);
  if (!s.rgb) {
    fprintf(stderr, "sbmark: cannot convert %s to 24 bits per pixel: %s\n", path,
            SDL_GetError());
    return false;
  }
  return true;
}

void prepare(Screen& s) {
  const int h = s.loaded->h, w = s.loaded->w;
  s.display = sb_display_surface(w, h);
  if (!s.display) {
    fprintf(stderr, "CreateRGBSurface failed: %s\n", SDL_GetError());
    exit(1);
  }
  s.y = mat_new(h, w);
  s.cr = mat_new(h, w);
  s.cb = mat_new(h, w);
  s.mk = mat_new(h, w);
  s.yr = mat_new(h, w);

  sb_lock(s.rgb);
  sb_planes_from_pixels(static_cast<const unsigned char*>(s.rgb->pixels), s.rgb->pitch,
                        s.rgb->format->BytesPerPixel, s.y, s.cr, s.cb);
  sb_unlock(s.rgb);

  mat copy = mat_clone(s.y);
  s.wavelet = sb_wavelet_new(s.entry->levels);
  s.dy = sb_wavelet_transform(s.wavelet, copy);
  mat_delete(copy);
  getRange(s.dy, s.entry->sb_level, s.entry->sb_type);

  qel_randomize();
  mat noise = mat_new(mat_height(s.dy), mat_width(s.dy));
  create_noise(noise, mat_width(s.dy), mat_height(s.dy));
  void* noise_wavelet = sb_wavelet_new(s.entry->levels);
  s.dn = sb_wavelet_transform(noise_wavelet, noise);
  sb_wavelet_delete(noise_wavelet);
  mat_delete(noise);
}

void redraw(Run& run, Screen& s, const sb_keys& keys) {
  add_dwt_sb_smooth(s.mk, s.dn, s.dy, s.entry->sb_level, s.entry->sb_type, keys.a, keys.b,
                    run.pl->curve);
  void* w = sb_wavelet_new(s.entry->levels);
  mat rebuilt = sb_wavelet_itransform(w, s.mk);
  sb_wavelet_delete(w);
  mat_copy(s.yr, rebuilt);
  mat_delete(rebuilt);
  render(run, s, s.yr, 1);
}

void validate(Run& run, Screen& s, const sb_keys& keys) {
  if (s.kind == SB_SCREEN_IMAGE) {
    char name[SB_NAME_SIZE];
    sb_saved_name(name, sizeof name, s.entry);  // length checked with the playlist
    if (sb_save_bmp(s.display, name) != 0)
      fprintf(stderr, "sbmark: could not save %s: %s\n", name, SDL_GetError());
  }
  sb_fade_to_grey(run.screen, s.display);
  if (s.kind == SB_SCREEN_IMAGE) sb_record_result(&run.logs, stdout, s.entry, keys.a, keys.b);
}

ScreenEnd key_loop(Run& run, Screen& s) {
  static sb_keys keys;  // the done flag lives on from screen to screen
  SDL_EnableKeyRepeat(1, 1);
  sb_keys_start(&keys);
  for (;;) {
    SDL_Event event;
    if (SDL_WaitEvent(&event) != 1) {
      // No more events to wait for: keep what the observer has set.
      if (s.kind == SB_SCREEN_IMAGE) sb_record_result(&run.logs, stdout, s.entry, keys.a, keys.b);
      return ScreenEnd::next;
    }
    // A quit request (the window closed, or SIGTERM / SIGINT, which SDL turns
    // into this event) ends the run as Escape does: the results so far are
    // kept, the outputRand log is written.
    if (event.type == SDL_QUIT) return ScreenEnd::quit;
    if (event.type != SDL_KEYDOWN) continue;
    const int actions = sb_keys_press(&keys, s.kind, event.key.keysym.sym);
    if (actions & SB_DO_QUIT) return ScreenEnd::quit;
    if (actions & SB_DO_END_SCREEN) return ScreenEnd::next;
    if (actions & SB_DO_REDRAW) redraw(run, s, keys);
    if (actions & SB_DO_VALIDATE) {
      validate(run, s, keys);
      return ScreenEnd::next;
    }
  }
}

ScreenEnd run_screen(Run& run, int position) {
  const int n = run.pl->count;
  Screen s;
  int k = 0;
  if (position == 0) {
    s.kind = SB_SCREEN_INTRO;
  } else if (position == n + 1) {
    s.kind = SB_SCREEN_CLOSING;
    k = n > 0 ? run.order[n - 1] : 0;  // the closing screen reuses the last image's settings
  } else {
    s.kind = SB_SCREEN_IMAGE;
    k = run.order[position - 1];
  }
  s.entry = &run.pl->images[k];
  if (!load(s, k)) {
    s.release();
    return ScreenEnd::failed;
  }
  prepare(s);
  render(run, s, s.y, 0);
  const ScreenEnd end = key_loop(run, s);
  // The introduction ends without a fade: its area goes back to grey so the
  // first image appears on a clean screen.
  if (s.kind == SB_SCREEN_INTRO && end == ScreenEnd::next) sb_clear_to_grey(run.screen, s.display);
  s.release();
  return end;
}

// Every playlist image that loads must support its number of wavelet levels
// (the work buffer grows as 4^levels) and must fit the memory that marking it
// takes: a small compressed file can hold a huge image.  Checked before
// anything is created or shown; images that do not load are left to the
// screen that shows them.
bool images_fit(const sb_playlist* pl) {
  bool fit = true;
  for (int i = 1; i <= pl->count; i++) {
    const sb_image* im = &pl->images[i];
    SDL_Surface* s = IMG_Load(im->name);
    if (!s) continue;
    const int most = sb_wavelet_max_levels(s->w, s->h);
    if (im->levels > most) {
      fprintf(stderr,
              "sbmark: %s: %dx%d supports at most %d wavelet levels, the playlist asks for %d\n",
              im->name, s->w, s->h, most, im->levels);
      fit = false;
    } else {
      const long long mib = (sb_working_set_bytes(s->w, s->h, im->levels) + (1 << 20) - 1) >> 20;
      if (mib > SB_MAX_WORKING_SET_MIB) {
        fprintf(stderr, "sbmark: %s: %dx%d needs %lld MiB of memory to mark; at most %d MiB is supported\n",
                im->name, s->w, s->h, mib, int(SB_MAX_WORKING_SET_MIB));
        fit = false;
      }
    }
    SDL_FreeSurface(s);
  }
  return fit;
}

}  // namespace

extern "C" int SDL_main(int argc, char** argv) {
  // Progress lines appear as they happen, also when standard output is a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  Run run{};
  run.pl = static_cast<sb_playlist*>(calloc(1, sizeof(sb_playlist)));
  if (sb_playlist_load(argc, argv, stdout, stderr, run.pl) != 0 || !images_fit(run.pl)) {
    free(run.pl);
    return 1;
  }
  sb_take_today();
  if (sb_logs_open(&run.logs, "", &Today, run.pl->curve, stderr) != 0) {
    free(run.pl);
    return 1;
  }

  int status = 0;
  if (SDL_Init(SDL_INIT_VIDEO) == -1) {
    printf("SDL_Init: %s\n", SDL_GetError());
    status = 1;
  } else {
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    run.screen = SDL_SetVideoMode(info->current_w, info->current_h, 24, SDL_FULLSCREEN);
    if (!run.screen) {
      printf("SDL_SetVideoMode: %s\n", SDL_GetError());
      status = 1;
    }
  }
  if (status == 0) {
    SDL_FillRect(run.screen, nullptr, SDL_MapRGBA(run.screen->format, 128, 128, 128, 255));
    shuffle(run.order, run.pl->count);
    printf("\nShuffled list of input images:\n");
    for (int i = 0; i < run.pl->count; i++) printf("%d\n", run.order[i]);

    for (int p = 0; p <= run.pl->count + 1 && status == 0; p++) {
      const ScreenEnd end = run_screen(run, p);
      if (end == ScreenEnd::failed) status = 1;
      if (end == ScreenEnd::quit) {
        SDL_FreeSurface(run.screen);
        SDL_Quit();
        sb_write_rand_log(&run.logs, run.pl);
        sb_logs_close(&run.logs);
        free(run.pl);
        exit(0);
      }
    }
    if (status == 0) {
      sb_write_rand_log(&run.logs, run.pl);
      SDL_FreeSurface(run.screen);
    }
  }
  SDL_Quit();
  sb_logs_close(&run.logs);
  free(run.pl);
  return status;
}
