#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU that the running saver costs, itself and in the X server, measured
# under Xvfb at a given screen size for a given time. Run by hand:
#   bench/saver_cpu.sh [build/marivell] [WxH] [seconds]
set -euo pipefail
bin=${1:-build/marivell}
size=${2:-1920x1080}
secs=${3:-20}

ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }

fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"
x0=$(cpu_seconds $xpid)
"$bin" &
spid=$!
# Leave start-up (loading and preparing the images) out of the figure.
sleep 3
s0=$(cpu_seconds $spid)
x0=$(cpu_seconds $xpid)
sleep "$secs"
s1=$(cpu_seconds $spid)
x1=$(cpu_seconds $xpid)
kill $spid
wait $spid 2>/dev/null || true
awk -v s0="$s0" -v s="$s1" -v x0="$x0" -v x1="$x1" -v n="$secs" -v size="$size" 'BEGIN {
  printf "%s over %d s after start-up (%.2f s of CPU): saver %.1f%% of one core, X server %.1f%%\n",
         size, n, s0, 100 * (s - s0) / n, 100 * (x1 - x0) / n }'
