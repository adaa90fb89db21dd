// The observer's key loop as a state machine.
#include "apps/sbmark/keyloop.h"

extern "C" void sb_keys_start(sb_keys* keys) {
  keys->a = SB_START_COEF;
  keys->b = SB_START_COEF;
  keys->factor = 2.0;
  keys->phase = 0;
}

namespace {

// A change of the coefficients: the done flag is cleared, then the screen
// is redrawn.
int change(sb_keys* keys) {
  keys->done = 0;
  return SB_DO_REDRAW;
}

}  // namespace

extern "C" int sb_keys_press(sb_keys* keys, int screen, int key) {
  if (key >= SB_KEY_1 && key <= SB_KEY_9) {
    keys->factor = key - SB_KEY_1 + 1;
    return SB_DO_NOTHING;
  }
  switch (key) {
    case SB_KEY_RETURN:
      if (screen == SB_SCREEN_INTRO) return SB_DO_END_SCREEN;
      // Exact comparisons: only the o key's off value blocks validation.
      if (keys->phase == 1 && keys->a != SB_OFF_COEF && keys->b != SB_OFF_COEF) {
        keys->done = 1;
        return SB_DO_REDRAW | SB_DO_VALIDATE;
      }
      return SB_DO_NOTHING;
    case SB_KEY_SPACE:
      keys->phase = 1;
      return SB_DO_NOTHING;
    case SB_KEY_ESCAPE:
      return SB_DO_QUIT;
    case SB_KEY_O:
      keys->a = SB_OFF_COEF;
      keys->b = SB_OFF_COEF;
      return change(keys);
    case SB_KEY_UP:
      keys->a = keys->a * keys->factor;
      return change(keys);
    case SB_KEY_DOWN:
      keys->a = keys->a / keys->factor;
      return change(keys);
    case SB_KEY_RIGHT:
      if (keys->phase != 1) return SB_DO_NOTHING;
      keys->b = keys->b * keys->factor;
      return change(keys);
    case SB_KEY_LEFT:
      if (keys->phase != 1) return SB_DO_NOTHING;
      keys->b = keys->b / keys->factor;
      return change(keys);
    default:
      return SB_DO_NOTHING;
  }
}
