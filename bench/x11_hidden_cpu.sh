#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU that the X11 wallpaper costs under Xvfb while it is shown and while a
# window covers it whole, and that the full-screen saver costs while it is
# shown and while DPMS has switched the monitor off (where the server offers
# DPMS: Debian 12's Xvfb does not). Figures are % of one core for marivell
# and for the X server, each the median of RUNS runs of SECONDS after
# start-up. Run by hand:
#   bench/x11_hidden_cpu.sh [build/marivell] [WxH] [SECONDS] [RUNS]
# Needs Xvfb, xmessage (the covering window: it draws nothing once shown) and xset.
set -euo pipefail
bin=$(realpath "${1:-build/marivell}")
size=${2:-1920x1080}
secs=${3:-20}
runs=${4:-3}
settle=3  # seconds of start-up left out of every figure

. "$(dirname "$0")/lib.sh"

fifo="$work/displayfd"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
pids+=("$xpid")
read -r display <"$fifo"
export DISPLAY=":$display" SDL_VIDEODRIVER=x11
unset WAYLAND_DISPLAY

# Prints "marivell% X%" for process `pid` over the next `secs` seconds.
measure() {
    local pid=$1 s0 x0 s1 x1
    s0=$(cpu_seconds "$pid") x0=$(cpu_seconds "$xpid")
    sleep "$secs"
    s1=$(cpu_seconds "$pid") x1=$(cpu_seconds "$xpid")
    echo "$(percent "$s0" "$s1") $(percent "$x0" "$x1")"
}

dpms=yes
xset q | grep -q "does not have the DPMS Extension" && dpms=no
: >"$work/shown" && : >"$work/covered" && : >"$work/saver" && : >"$work/off"
for ((i = 0; i < runs; i++)); do
    "$bin" --wallpaper >/dev/null 2>&1 &
    wpid=$!
    pids+=("$wpid")
    sleep "$settle"
    measure "$wpid" | tee -a "$work/shown"
    xmessage -geometry "${size}+0+0" " " >/dev/null 2>&1 &
    cover=$!
    pids+=("$cover")
    sleep 1
    measure "$wpid" | tee -a "$work/covered"
    kill "$cover" "$wpid"
    wait "$cover" "$wpid" 2>/dev/null || true

    if [[ $dpms == yes ]]; then
        "$bin" >/dev/null 2>&1 &
        spid=$!
        pids+=("$spid")
        sleep "$settle"
        measure "$spid" | tee -a "$work/saver"
        xset dpms force off
        sleep 2
        measure "$spid" | tee -a "$work/off"
        xset dpms force on
        kill "$spid"
        wait "$spid" 2>/dev/null || true
    fi
done

report() {
    local what=$1 file=$2
    [[ -s $file ]] || return 0
    printf '%-34s marivell %5s%%  X server %5s%%\n' "$what" \
        "$(cut -d' ' -f1 "$file" | median)" "$(cut -d' ' -f2 "$file" | median)"
}
echo "X11 at $size, median of $runs runs of $secs s:"
report "wallpaper, shown" "$work/shown"
report "wallpaper, covered by a window" "$work/covered"
report "saver, shown" "$work/saver"
report "saver, monitor off (DPMS)" "$work/off"
[[ $dpms == yes ]] || echo "(the X server offers no DPMS: the saver's figures are left out)"
