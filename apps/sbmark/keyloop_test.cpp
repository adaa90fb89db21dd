/*
 * Drives the key state machine through key sequences and checks the flags returned for each key
 * and the final a, b, factor, phase and done. Every sequence starts from sb_keys_start after done
 * is set to 0 by hand, since the start leaves done as it was. Two more tests follow the done flag
 * across a new start until a change clears it, and show that arithmetic coming back exactly to the
 * off value blocks validation again.
 */
#include "apps/sbmark/keyloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Short aliases keep the case table readable.
constexpr int R = SB_KEY_RETURN, SP = SB_KEY_SPACE, ESC = SB_KEY_ESCAPE, O = SB_KEY_O,
              UP = SB_KEY_UP, DOWN = SB_KEY_DOWN, RIGHT = SB_KEY_RIGHT, LEFT = SB_KEY_LEFT;
constexpr int REDRAW = SB_DO_REDRAW, VALIDATE = SB_DO_VALIDATE, END = SB_DO_END_SCREEN,
              QUIT = SB_DO_QUIT, NOTHING = SB_DO_NOTHING;

struct Case {
  const char* what;
  int screen;
  std::vector<int> keys;
  // The expected final state of the sequence follows the actions.
  std::vector<int> actions;  // one per key
  double a, b, factor;
  int phase, done;
};

TEST(KeyLoop, Sequences) {
  const double s = SB_START_COEF, off = SB_OFF_COEF;
  // off * 2 and 4e-5 are reached by doubling, which is exact in binary floating point.
  const Case cases[] = {
      {"return ends the introduction at once", SB_SCREEN_INTRO, {R}, {END}, s, s, 2.0, 0, 0},
      {"also in phase 1", SB_SCREEN_INTRO, {SP, R}, {NOTHING, END}, s, s, 2.0, 1, 0},
      {"return before space does nothing", SB_SCREEN_IMAGE, {R}, {NOTHING}, s, s, 2.0, 0, 0},
      {"space then return validates", SB_SCREEN_IMAGE, {SP, R}, {NOTHING, REDRAW | VALIDATE},
       s, s, 2.0, 1, 1},
      {"the off setting blocks validation", SB_SCREEN_IMAGE, {O, SP, R},
       {REDRAW, NOTHING, NOTHING}, off, off, 2.0, 1, 0},
      {"until both coefficients move", SB_SCREEN_IMAGE, {O, SP, UP, R, RIGHT, R},
       {REDRAW, NOTHING, REDRAW, NOTHING, REDRAW, REDRAW | VALIDATE}, off * 2, off * 2, 2.0, 1,
       1},
      {"up, up, down", SB_SCREEN_IMAGE, {UP, UP, DOWN}, {REDRAW, REDRAW, REDRAW}, 4e-5, s, 2.0,
       0, 0},
      {"left and right need space", SB_SCREEN_IMAGE, {RIGHT, LEFT}, {NOTHING, NOTHING}, s, s,
       2.0, 0, 0},
      {"right and left after space", SB_SCREEN_IMAGE, {SP, RIGHT, RIGHT, LEFT},
       {NOTHING, REDRAW, REDRAW, REDRAW}, s, 4e-5, 2.0, 1, 0},
      {"a digit sets the factor without redrawing", SB_SCREEN_IMAGE, {SB_KEY_1 + 4, UP},
       {NOTHING, REDRAW}, s * 5, s, 5.0, 0, 0},
      {"digits 1 and 9", SB_SCREEN_IMAGE, {SB_KEY_9, SB_KEY_1}, {NOTHING, NOTHING}, s, s, 1.0, 0,
       0},
      {"escape quits", SB_SCREEN_IMAGE, {SP, ESC}, {NOTHING, QUIT}, s, s, 2.0, 1, 0},
      {"escape quits the introduction", SB_SCREEN_INTRO, {ESC}, {QUIT}, s, s, 2.0, 0, 0},
      {"the closing screen validates like an image", SB_SCREEN_CLOSING, {R, SP, R},
       {NOTHING, NOTHING, REDRAW | VALIDATE}, s, s, 2.0, 1, 1},
      {"other keys do nothing", SB_SCREEN_IMAGE, {'a', '0', 0, 277, 'O'},
       {NOTHING, NOTHING, NOTHING, NOTHING, NOTHING}, s, s, 2.0, 0, 0},
  };
  for (const Case& c : cases) {
    sb_keys k;
    // sb_keys_start does not write done, so it is set first to give each sequence a known value.
    k.done = 0;
    sb_keys_start(&k);
    for (size_t i = 0; i < c.keys.size(); i++)
      EXPECT_EQ(sb_keys_press(&k, c.screen, c.keys[i]), c.actions[i]) << c.what << ", key " << i;
    // a and b may come from several multiplications and divisions, so they are compared within a
    // few units in the last place.
    EXPECT_DOUBLE_EQ(k.a, c.a) << c.what;
    EXPECT_DOUBLE_EQ(k.b, c.b) << c.what;
    // Factors are small integers, which doubles hold exactly.
    EXPECT_EQ(k.factor, c.factor) << c.what;
    EXPECT_EQ(k.phase, c.phase) << c.what;
    EXPECT_EQ(k.done, c.done) << c.what;
  }
}

TEST(KeyLoop, DoneFlagOutlivesTheScreenUntilAChange) {
  sb_keys k;
  k.done = 0;
  sb_keys_start(&k);
  sb_keys_press(&k, SB_SCREEN_IMAGE, SP);
  sb_keys_press(&k, SB_SCREEN_IMAGE, R);
  ASSERT_EQ(k.done, 1);
  // A new start resets a, b, factor and phase but keeps done at 1.
  sb_keys_start(&k);  // next screen
  EXPECT_EQ(k.done, 1);
  EXPECT_EQ(k.phase, 0);
  EXPECT_EQ(k.a, SB_START_COEF);
  // A digit changes only the factor, so done stays set and no flag is returned.
  EXPECT_EQ(sb_keys_press(&k, SB_SCREEN_IMAGE, SB_KEY_9), NOTHING);  // no redraw, no validation
  // Down changes a, which clears done and asks for a redraw only.
  EXPECT_EQ(sb_keys_press(&k, SB_SCREEN_IMAGE, DOWN), REDRAW);
  EXPECT_EQ(k.done, 0);
}

TEST(KeyLoop, ComingBackToTheOffValueBlocksValidation) {
  sb_keys k;
  k.done = 0;
  sb_keys_start(&k);
  // Space, then o sets both to 2e-9, Right doubles b to 4e-9, and Up then Down doubles and halves
  // a.
  for (int key : {SP, O, RIGHT, UP, DOWN}) sb_keys_press(&k, SB_SCREEN_IMAGE, key);
  // Doubling and halving are exact, so a equals the off value bit for bit and the exact comparison
  // at Return blocks validation.
  ASSERT_EQ(k.a, SB_OFF_COEF);  // 2e-9 * 2 / 2 is exactly the off value again
  EXPECT_EQ(sb_keys_press(&k, SB_SCREEN_IMAGE, R), NOTHING);
  // Up makes a 4e-9; with b already 4e-9 neither is at the off value and Return validates.
  sb_keys_press(&k, SB_SCREEN_IMAGE, UP);
  EXPECT_EQ(sb_keys_press(&k, SB_SCREEN_IMAGE, R), REDRAW | VALIDATE);
}

}  // namespace
