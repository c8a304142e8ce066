#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory and CPU of the full-screen saver on two monitors of different
# sizes, under Xorg with its dummy driver (which needs root). Run by hand:
#   bench/two_monitors.sh [build/marivell] [seconds] [WxH WxH]
# Prints one line; prints why and exits 0 where Xorg cannot be started.
set -euo pipefail
bin=${1:-build/marivell}
secs=${2:-8}
left=${3:-3840x2160}
right=${4:-1920x1080}
if [ "$(id -u)" != 0 ]; then echo "two monitors: skipped, Xorg needs root"; exit 0; fi

. "$(dirname "$0")/lib.sh"
lw=${left%x*} lh=${left#*x} rw=${right%x*} rh=${right#*x}
start_xorg_dummy 512000 $((lw + rw)) $((lh > rh ? lh : rh))
# Modes at a low refresh rate keep the pixel clock within the dummy driver's.
mode() { cvt "$1" "$2" 24 | sed -n 's/^Modeline "\([^"]*\)"/\1/p'; }
lmode=$(mode "$lw" "$lh") rmode=$(mode "$rw" "$rh")
xrandr --newmode $lmode
[ "$left" != "$right" ] && xrandr --newmode $rmode
xrandr --addmode DUMMY0 "${lmode%% *}"
xrandr --addmode DUMMY1 "${rmode%% *}"
xrandr --output DUMMY0 --mode "${lmode%% *}" --pos 0x0 --output DUMMY1 --mode "${rmode%% *}" --right-of DUMMY0
xrandr >/dev/null

"$bin" &
spid=$!
sleep 3
s0=$(cpu_seconds $spid)
sleep "$secs"
s1=$(cpu_seconds $spid)
peak=$(awk '/VmHWM/ { print $2 / 1024 }' "/proc/$spid/status")
now=$(awk '/VmRSS/ { print $2 / 1024 }' "/proc/$spid/status")
windows=$(xwininfo -root -children | grep -c "Marivell" || true)
kill $spid
wait $spid 2>/dev/null || true
awk -v p="$peak" -v now="$now" -v s0="$s0" -v s1="$s1" -v n="$secs" -v l="$left" -v r="$right" -v w="$windows" 'BEGIN {
  printf "two monitors %s + %s (%d windows): saver peak %.1f MB (%.1f MB running), %.1f%% of one core over %d s after start-up\n",
         l, r, w, p, now, 100 * (s1 - s0) / n, n }'
