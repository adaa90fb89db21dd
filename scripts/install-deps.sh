#!/bin/sh
# Installs the Debian packages named on the command line that are not yet
# installed.  Does nothing (and runs no apt-get) when everything is present.
# When another apt or dpkg process holds the package lock (common just after
# a machine boots, while its own updates run), apt-get waits for it, up to
# APT_LOCK_TIMEOUT seconds (default 600), instead of failing at once.
set -e
missing=""
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done
[ -z "$missing" ] && exit 0
echo "Installing missing packages:$missing"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: not root and no sudo; please install:$missing" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
wait_for_lock="-o DPkg::Lock::Timeout=${APT_LOCK_TIMEOUT:-600}"
# shellcheck disable=SC2086
$SUDO apt-get $wait_for_lock update -qq || true
# shellcheck disable=SC2086
$SUDO apt-get $wait_for_lock install -y -qq --no-install-recommends $missing
