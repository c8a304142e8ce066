# SPDX-License-Identifier: MIT
# What the bench scripts share: CPU readings, a work folder cleaned up on
# exit, a headless sway with two outputs run as an ordinary user, and Xorg
# with its dummy driver. Sourced, not run; the caller sets -euo pipefail.

ticks=$(getconf CLK_TCK)
# Seconds of CPU that process $1 has used so far, user and system.
cpu_seconds() { awk -v t="$ticks" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }
# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# CPU seconds $1 then $2, $secs seconds apart, as % of one core.
percent() { awk -v a="$1" -v b="$2" -v n="$secs" 'BEGIN { printf "%.1f", 100 * (b - a) / n }'; }

# Makes the work folder $work; on exit every process in $pids is ended, the
# folder removed, and the user removed if use_bench_user made it.
work=$(mktemp -d)
made_user=""
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
    [[ -n "$made_user" ]] && userdel "$user" 2>/dev/null || true
}
trap cleanup EXIT

# Makes the user $user, for the run only, where it does not exist yet.
use_bench_user() {
    if ! id "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
        made_user=1
    fi
}

# Starts a headless sway as $user (sway refuses root) with two outputs,
# 1920x1080 and 1280x1024 side by side, and the config lines given as
# arguments beside "xwayland disable". Sets rt (its runtime folder, wayland-1 in it),
# sway_pid and SWAYSOCK; exits where sway does not come up.
start_headless_sway() {
    rt="$work/runtime"
    mkdir -m 700 "$rt"
    chown "$user" "$rt"
    printf '%s\n' 'xwayland disable' "$@" >"$work/sway.conf"
    chmod 644 "$work/sway.conf"
    chmod 755 "$work"
    su "$user" -s /bin/sh -c "exec env -i PATH=/usr/bin:/bin HOME=$rt XDG_RUNTIME_DIR=$rt WLR_BACKENDS=headless \
        WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=2 sway -c $work/sway.conf" \
        >"$work/sway.log" 2>&1 &
    pids+=($!)
    local sock=""
    for _ in $(seq 100); do
        sock=$(ls "$rt"/sway-ipc.*.sock 2>/dev/null || true)
        [[ -n "$sock" && -S "$rt/wayland-1" ]] && break
        sleep 0.1
    done
    [[ -n "$sock" ]] || { echo "sway did not start; see its log:" >&2; cat "$work/sway.log" >&2; exit 1; }
    sway_pid=$(pgrep -u "$user" -x sway)
    export SWAYSOCK=$sock
    swaymsg output HEADLESS-1 mode 1920x1080 position 0 0 >/dev/null
    swaymsg output HEADLESS-2 mode 1280x1024 position 1920 0 >/dev/null
}

# Starts Xorg (as root) with the dummy driver, $1 KB of video memory and a
# screen of $2 x $3 pixels; its outputs are DUMMY0, DUMMY1 and so on, with no
# modes of their own set. Sets xorg_pid and DISPLAY.
start_xorg_dummy() {
    cat >"$work/xorg.conf" <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam $1
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual $2 $3
  EndSubSection
EndSection
CONF
    mkfifo "$work/displayfd"
    Xorg -config "$work/xorg.conf" -logfile "$work/xorg.log" -noreset -nolisten tcp -ac -displayfd 3 \
        3>"$work/displayfd" >/dev/null 2>&1 &
    xorg_pid=$!
    pids+=("$xorg_pid")
    local display
    read -r display <"$work/displayfd"
    export DISPLAY=":$display"
}
