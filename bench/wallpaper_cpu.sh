#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU that --wallpaper costs under a headless sway with two outputs, 1920x1080
# and 1280x1024 side by side: with both outputs in view, with a full-screen
# window over the first, and with one over each; the full-screen saver on the
# same outputs beside it. Figures are % of one core for marivell and for sway,
# each the median of RUNS runs of SECONDS after start-up.
# Run by hand, as root (sway refuses root and runs as the user
# MARIVELL_BENCH_USER, made for the run if it does not exist):
#   bench/wallpaper_cpu.sh [build/marivell] [SECONDS] [RUNS]
# Needs sway, swaymsg and foot (the full-screen windows: a terminal that
# draws nothing while nothing happens in it).
set -euo pipefail
bin=$(realpath "${1:-build/marivell}")
secs=${2:-20}
runs=${3:-3}
user=${MARIVELL_BENCH_USER:-marivell-bench}
settle=3  # seconds of start-up left out of every figure

. "$(dirname "$0")/lib.sh"
use_bench_user

start_headless_sway 'default_border none'
client_env=(env -u DISPLAY XDG_RUNTIME_DIR="$rt" WAYLAND_DISPLAY=wayland-1)

# Prints "marivell% sway%" for process `pid` over the next `secs` seconds.
measure() {
    local pid=$1 s0 v0 s1 v1
    s0=$(cpu_seconds "$pid") v0=$(cpu_seconds "$sway_pid")
    sleep "$secs"
    s1=$(cpu_seconds "$pid") v1=$(cpu_seconds "$sway_pid")
    echo "$(percent "$s0" "$s1") $(percent "$v0" "$v1")"
}

# Opens a full-screen terminal on `output` and waits until sway shows it so.
cover() {
    local before
    before=$(swaymsg -t get_tree | grep -c '"fullscreen_mode": 1' || true)
    swaymsg focus output "$1" >/dev/null
    "${client_env[@]}" foot --app-id=marivell-bench-cover >/dev/null 2>&1 &
    pids+=($!)
    covers+=($!)
    for _ in $(seq 100); do
        swaymsg "[app_id=marivell-bench-cover] fullscreen enable" >/dev/null 2>&1 || true
        [[ $(swaymsg -t get_tree | grep -c '"fullscreen_mode": 1' || true) -gt $before ]] && return 0
        sleep 0.1
    done
    echo "foot did not go full-screen on $1" >&2
    return 1
}

covers=()
: >"$work/saver" && : >"$work/shown" && : >"$work/one" && : >"$work/both"
for ((i = 0; i < runs; i++)); do
    "${client_env[@]}" "$bin" >/dev/null 2>&1 &
    spid=$!
    pids+=("$spid")
    sleep "$settle"
    measure "$spid" | tee -a "$work/saver"
    kill "$spid"
    wait "$spid" 2>/dev/null || true

    "${client_env[@]}" "$bin" --wallpaper >/dev/null 2>&1 &
    wpid=$!
    pids+=("$wpid")
    sleep "$settle"
    measure "$wpid" | tee -a "$work/shown"
    cover HEADLESS-1
    sleep 1
    measure "$wpid" | tee -a "$work/one"
    cover HEADLESS-2
    sleep 1
    measure "$wpid" | tee -a "$work/both"
    kill "$wpid"
    wait "$wpid" 2>/dev/null || true
    kill "${covers[@]}" 2>/dev/null || true
    wait "${covers[@]}" 2>/dev/null || true
    covers=()
done

row() {
    printf '| %s | %s | %s |\n' "$1" "$(awk '{ print $1 }' "$work/$2" | median)" "$(awk '{ print $2 }' "$work/$2" | median)"
}
printf '\n1920x1080 + 1280x1024 under headless sway 1.7 (pixman), %% of one core, median of %d runs of %d s\n' \
    "$runs" "$secs"
printf '| | marivell | sway |\n|---|---|---|\n'
row "full-screen saver" saver
row "--wallpaper, both outputs in view" shown
row "--wallpaper, a full-screen window over 1920x1080" one
row "--wallpaper, a full-screen window over each output" both
