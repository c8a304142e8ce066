#!/usr/bin/env bash
# CPU that the running saver costs, itself and in the X server, measured
# under Xvfb at a given screen size for a given time. Run by hand:
#   bench/saver_cpu.sh [build/marivell] [WxH] [seconds]
set -euo pipefail
bin=${1:-build/marivell}
size=${2:-1920x1080}
secs=${3:-20}

ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }

Xvfb :77 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null || true' EXIT
sleep 1
x0=$(cpu_seconds $xpid)
DISPLAY=:77 "$bin" &
spid=$!
sleep "$secs"
s1=$(cpu_seconds $spid)
x1=$(cpu_seconds $xpid)
kill $spid
wait $spid 2>/dev/null || true
awk -v s="$s1" -v x0="$x0" -v x1="$x1" -v n="$secs" -v size="$size" 'BEGIN {
  printf "%s over %d s: saver %.1f%% of one core (start-up included), X server %.1f%%\n",
         size, n, 100 * s / n, 100 * (x1 - x0) / n }'
