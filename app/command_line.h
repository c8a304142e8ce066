// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marivell {

// `hosted`: drawing into a window that another program (a screen-saver
// daemon, its preview) made and owns. `wallpaper`: on every output beneath
// the desktop's windows, until a signal ends it. `idle`: resident, starting
// the saver each time the session has been idle for a while.
enum class Mode { saver, windowed, hosted, wallpaper, idle, version, help, capture };

// What the capture run was asked for. A size that was given but cannot be
// rendered (a zero side, more than fits in an int) is kept for the run to
// refuse with a message.
struct CaptureRequest {
    std::string dir = "capture";
    double seconds = 30;
    long long w = 1280, h = 720;
};

// The mode that the arguments after the program path ask for.
// `host_window` is the value of XSCREENSAVER_WINDOW, or null when unset.
Mode choose_mode(const std::vector<std::string>& args, const char* host_window = nullptr);

// The text of the window id a host gives: the argument after
// "--window-id" (empty when none follows), else, with "--root", the value of
// `host_window`. Nothing when the saver is not hosted.
std::optional<std::string> host_window_text(const std::vector<std::string>& args, const char* host_window);

// The X display named after "-display" or "--display" (empty when nothing
// follows); nothing when neither is given.
std::optional<std::string> display_name(const std::vector<std::string>& args);

// The text after "--idle" (empty when nothing follows); nothing when the
// flag is not given.
std::optional<std::string> idle_text(const std::vector<std::string>& args);

// The idle time that --idle asks for, in whole milliseconds: a decimal
// number of seconds above 0 and at most IDLE_MAX_S. Nothing otherwise.
constexpr double IDLE_MAX_S = 4294967;  // what the desktops' millisecond counters hold
std::optional<unsigned> parse_idle_ms(const std::string& text);

// What --help prints: every flag, the capture's forms, the environment, and
// where to read more.
const char* usage_text();

// A window id written as hexadecimal after "0x" or "0X", or as decimal (a
// leading 0 is still decimal); nothing when it is not such a number or does
// not fit in 32 bits.
std::optional<std::uint32_t> parse_window_id(const std::string& text);

// Reads the arguments that follow the first "--capture".
CaptureRequest parse_capture(const std::vector<std::string>& args);

}  // namespace marivell
