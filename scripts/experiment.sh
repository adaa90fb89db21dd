#!/bin/sh
# Runs a short sbmark experiment on the bundled sample playlist, in
# build/experiment (the viewer reads intro.bmp and thanks.bmp from, and
# writes its logs and marked images to, the current directory).
#
# The viewer opens a window and reads the keyboard, so it needs an X
# display.  Without one, SDL would fall back to a text-terminal driver, fill
# the terminal with escape codes and fail after creating the logs; so the
# display is checked first, before anything is created.  With
# --check-display the script only does that check (make experiment runs it
# before installing and building).
set -e

check_display() {
  if [ -n "$SDL_VIDEODRIVER" ]; then return 0; fi  # the caller chose a driver
  if [ -z "$DISPLAY" ]; then
    reason="DISPLAY is not set"
  elif command -v xdpyinfo >/dev/null 2>&1 && ! xdpyinfo >/dev/null 2>&1; then
    reason="the display $DISPLAY cannot be opened"
  else
    return 0
  fi
  cat >&2 <<EOF
experiment: sbmark needs a display ($reason).
It opens a window and reads the keyboard: run it from a desktop session,
or in a virtual X server (Debian package xvfb), for example
    xvfb-run -a make experiment
where the window is not visible and keys are sent with xdotool, as the
VirtualScreen tests do.  Nothing was created.
EOF
  exit 1
}

check_display
[ "$1" = "--check-display" ] && exit 0

root="$(cd "$(dirname "$0")/.." && pwd)"
run="$root/build/experiment"
mkdir -p "$run"
cp "$root"/data/sbmark/* "$run"/
cd "$run"
status=0
"$root/build/sbmark" playlist.txt || status=$?
echo
echo "sbmark ended with status $status; results in $run:"
ls -1 output_*.log outputRand_*.log marked_sb.* 2>/dev/null | tail -n 20 || true
exit $status
