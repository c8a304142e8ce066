#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU that the running full-screen saver costs on two monitors, 1920x1080 and
# 1280x1024 side by side, itself and in the display server: under a headless
# sway (Wayland, shared memory with damage) and under Xorg's dummy driver
# (X11 through SDL, shared memory). Each figure is the median of RUNS runs of
# SECONDS after start-up; sway's own cost without the saver is given beside.
# Run by hand, as root (Xorg's dummy driver needs it; sway refuses it and is
# run as the user MARIVELL_BENCH_USER, made for the run if it does not exist):
#   bench/wayland_cpu.sh [build/marivell] [SECONDS] [RUNS]
# Needs sway, swaymsg, Xorg with xserver-xorg-video-dummy, and xrandr.
set -euo pipefail
bin=$(realpath "${1:-build/marivell}")
secs=${2:-20}
runs=${3:-3}
user=${MARIVELL_BENCH_USER:-marivell-bench}
settle=3  # seconds of start-up left out of every figure

. "$(dirname "$0")/lib.sh"
use_bench_user

# Runs the saver with the given environment for settle + secs seconds and
# prints "saver% server%", the server being process `server`.
measure_saver() {
    local server=$1
    shift
    env "$@" "$bin" >/dev/null 2>"$work/saver.err" &
    local spid=$!
    pids+=("$spid")
    sleep "$settle"
    kill -0 "$spid" || { cat "$work/saver.err" >&2; return 1; }
    local s0 v0 s1 v1
    s0=$(cpu_seconds "$spid") v0=$(cpu_seconds "$server")
    sleep "$secs"
    s1=$(cpu_seconds "$spid") v1=$(cpu_seconds "$server")
    kill "$spid"
    wait "$spid" 2>/dev/null || true
    echo "$(percent "$s0" "$s1") $(percent "$v0" "$v1")"
}

# ------------------------------------------------------------ Wayland
start_headless_sway

: >"$work/idle"
: >"$work/wayland"
for ((i = 0; i < runs; i++)); do
    v0=$(cpu_seconds "$sway_pid")
    sleep "$secs"
    percent "$v0" "$(cpu_seconds "$sway_pid")" >>"$work/idle"
    echo >>"$work/idle"
    measure_saver "$sway_pid" -u DISPLAY XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY=wayland-1 | tee -a "$work/wayland"
done
kill "$sway_pid"

# ---------------------------------------------------------------- X11
start_xorg_dummy 256000 3840 1080
xrandr --newmode 1920x1080_60.00 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
xrandr --newmode 1280x1024_60.00 109.00 1280 1368 1496 1712 1024 1027 1034 1063 -hsync +vsync
for out in DUMMY0 DUMMY1; do
    xrandr --addmode "$out" 1920x1080_60.00
    xrandr --addmode "$out" 1280x1024_60.00
done
xrandr --output DUMMY0 --mode 1920x1080_60.00 --pos 0x0 --output DUMMY1 --mode 1280x1024_60.00 --right-of DUMMY0
xrandr >/dev/null  # a fresh probe, after which SDL sees both outputs

: >"$work/x11"
for ((i = 0; i < runs; i++)); do
    measure_saver "$xorg_pid" -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 | tee -a "$work/x11"
done

wl_saver=$(awk '{ print $1 }' "$work/wayland" | median)
wl_server=$(awk '{ print $2 }' "$work/wayland" | median)
wl_idle=$(grep . "$work/idle" | median)
x_saver=$(awk '{ print $1 }' "$work/x11" | median)
x_server=$(awk '{ print $2 }' "$work/x11" | median)
printf '\n1920x1080 + 1280x1024, %% of one core, median of %d runs of %d s\n' "$runs" "$secs"
printf '| | marivell | display server | server with no saver |\n|---|---|---|---|\n'
printf '| Wayland (headless sway 1.7, pixman) | %s | %s | %s |\n' "$wl_saver" "$wl_server" "$wl_idle"
printf '| X11 (Xorg dummy driver) | %s | %s | |\n' "$x_saver" "$x_server"
