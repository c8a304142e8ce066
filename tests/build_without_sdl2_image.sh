#!/bin/sh
# SPDX-License-Identifier: MIT
# Configures and builds the program with the tests off where SDL2_image's
# development files are absent, as on a machine without libsdl2-image-dev.
#
#   build_without_sdl2_image.sh SOURCE_DIR
#
# The package stays installed on this machine: the build runs in a mount
# namespace of its own, over an overlay of /usr from which the package's files
# are removed, so nothing outside the namespace changes. Exits 77 (skipped)
# where no mount namespace can be had, or where the package's files cannot be
# hidden in it (as an ordinary user).
set -eu
src=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/marivell-no-sdl2-image-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/upper" "$work/overlay-work" "$work/build"

# Every file that libsdl2-image-dev put under /usr, its documentation aside.
dpkg -L libsdl2-image-dev 2>/dev/null | grep '^/usr/' | grep -v '^/usr/share/doc/' | while read -r f; do
  if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi
done >"$work/files"

namespace="unshare --mount --propagation private"
[ "$(id -u)" -eq 0 ] || namespace="unshare --map-root-user --mount --propagation private"
if ! $namespace true 2>/dev/null; then
  echo "no mount namespace can be had here (run as root); skipped"
  exit 77
fi

export SRC="$src" WORK="$work"
exec $namespace sh -euc '
  # As an ordinary user the namespace maps no owner of /usr, so the overlay
  # may be refused or its files kept: then the check cannot be made here.
  if ! mount -t overlay overlay -o "lowerdir=/usr,upperdir=$WORK/upper,workdir=$WORK/overlay-work" /usr 2>/dev/null ||
     ! xargs -r rm -f <"$WORK/files" 2>/dev/null; then
    echo "the package'"'"'s files cannot be hidden under /usr without root (run as root); skipped"
    exit 77
  fi
  if pkg-config --exists SDL2_image || [ -e /usr/include/SDL2/SDL_image.h ]; then
    echo "SDL2_image is still there: the check would prove nothing"
    exit 1
  fi
  cmake -S "$SRC" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Release -DMARIVELL_TESTS=OFF
  cmake --build "$WORK/build" -j2
  "$WORK/build/marivell" --version
'
