/* The observer's key loop as a state machine.
 *
 * One screen's state is the pair of strength coefficients a and b, the step
 * factor of the arrow keys, the phase (0: only a can change; 1, after Space:
 * b too, and Return can validate) and the done flag.  sb_keys_press takes
 * one key press and returns what the display layer must do next, as a set
 * of SB_DO_* flags; it touches nothing else.
 *
 *   Return     introduction: end the screen; phase 1 with neither
 *              coefficient at the off value 2e-9: done, redraw, validate
 *   Space      phase 1
 *   Escape     quit the run
 *   1 .. 9     step factor 1.0 .. 9.0 (no redraw)
 *   o          both coefficients off (2e-9), redraw
 *   Up, Down   a times / divided by the factor, redraw
 *   Right, Left (phase 1) b times / divided by the factor, redraw
 *
 * Every change other than a validating Return clears the done flag.  A
 * redraw whose state has the done flag set is followed by validation.
 */
#ifndef QEL_APPS_SBMARK_KEYLOOP_H
#define QEL_APPS_SBMARK_KEYLOOP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Key symbols, as SDL 1.2 numbers them. */
enum {
  SB_KEY_RETURN = 13,
  SB_KEY_ESCAPE = 27,
  SB_KEY_SPACE = 32,
  SB_KEY_1 = 49,
  SB_KEY_9 = 57,
  SB_KEY_O = 111,
  SB_KEY_UP = 273,
  SB_KEY_DOWN = 274,
  SB_KEY_RIGHT = 275,
  SB_KEY_LEFT = 276
};

/* The kind of screen the keys act on. */
enum { SB_SCREEN_INTRO = 0, SB_SCREEN_IMAGE = 1, SB_SCREEN_CLOSING = 2 };

/* What the display layer does after a key press (flags, combined). */
enum {
  SB_DO_NOTHING = 0,
  SB_DO_REDRAW = 1,     /* mark with (a, b) and show */
  SB_DO_VALIDATE = 2,   /* after the redraw: save, fade, record, end the screen */
  SB_DO_END_SCREEN = 4, /* end the screen at once */
  SB_DO_QUIT = 8        /* write the outputRand log and leave with status 0 */
};

#define SB_START_COEF 2e-5
#define SB_OFF_COEF 2e-9

typedef struct sb_keys {
  double a;
  double b;
  double factor;
  int phase;
  int done;
} sb_keys;

/* Start of a screen's key loop: a = b = 2e-5, factor 2.0, phase 0.  The done
 * flag keeps its value. */
void sb_keys_start(sb_keys* keys);

/* Applies one key press on a screen of the given kind; returns SB_DO_* flags. */
int sb_keys_press(sb_keys* keys, int screen, int key);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_KEYLOOP_H */
