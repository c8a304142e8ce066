// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace marivell {

namespace {

// Flags are ASCII: they are compared in ASCII alone, whatever the user's
// locale makes of other letters (a Turkish locale lowers I to a dotless i).
std::string lowered(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_flag(const std::vector<std::string>& args, const char* flag)
{
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return lowered(a) == flag; });
}

// Digits that overflow stand for "too large", which the run refuses.
long long digits_value(const char* first, const char* last)
{
    long long v = 0;
    return std::from_chars(first, last, v).ec == std::errc() ? v : LLONG_MAX;
}

// "1920x1080": two runs of digits around one lower-case x.
bool read_size(const std::string& a, long long& w, long long& h)
{
    const std::size_t x = a.find('x');
    if (x == 0 || x + 1 >= a.size() || a.find('x', x + 1) != std::string::npos) return false;
    w = digits_value(a.data(), a.data() + x);
    h = digits_value(a.data() + x + 1, a.data() + a.size());
    return true;
}

// Whether `a` is a lower-case-x size argument at all: digits and x only,
// with at least one of each.
bool looks_like_size(const std::string& a)
{
    const bool has_x = a.find('x') != std::string::npos;
    const bool has_digit = std::any_of(a.begin(), a.end(), is_digit);
    const bool only = std::all_of(a.begin(), a.end(), [](char c) { return c == 'x' || is_digit(c); });
    return has_x && has_digit && only;
}

// A decimal number, read the same in every locale (a point, never a comma);
// names such as "inf" and hexadecimal are not durations.
bool read_duration(const std::string& a, double& seconds)
{
    const char* first = a.data();
    const char* last = a.data() + a.size();
    // One sign at most; from_chars itself takes a minus only.
    if (first != last && *first == '+' && ++first != last && *first == '-') return false;
    double v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    // The frame count must stay countable.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v) || std::fabs(v) * 30 >= 9.0e15) return false;
    seconds = v;
    return true;
}

}  // namespace

Mode choose_mode(const std::vector<std::string>& args, const char* host_window)
{
    if (has_flag(args, "--capture")) return Mode::capture;
    if (has_flag(args, "--help") || has_flag(args, "-h")) return Mode::help;
    if (has_flag(args, "--version")) return Mode::version;
    if (host_window_text(args, host_window)) return Mode::hosted;
    if (idle_text(args)) return Mode::idle;
    if (has_flag(args, "--wallpaper")) return Mode::wallpaper;
    return has_flag(args, "--windowed") ? Mode::windowed : Mode::saver;
}

// The value that follows a flag spelled with one dash or two, as screensaver
// hosts and X programs spell theirs; empty when the flag ends the arguments.
std::optional<std::string> value_after(const std::vector<std::string>& args, const std::string& name)
{
    const auto flag = std::find_if(args.begin(), args.end(), [&](const std::string& a) {
        const std::string l = lowered(a);
        return l == "-" + name || l == "--" + name;
    });
    if (flag == args.end()) return std::nullopt;
    return std::next(flag) == args.end() ? std::string() : *std::next(flag);
}

std::optional<std::string> host_window_text(const std::vector<std::string>& args, const char* host_window)
{
    if (auto id = value_after(args, "window-id")) return id;
    if (host_window && (has_flag(args, "--root") || has_flag(args, "-root"))) return std::string(host_window);
    return std::nullopt;
}

std::optional<std::string> display_name(const std::vector<std::string>& args) { return value_after(args, "display"); }

std::optional<std::string> idle_text(const std::vector<std::string>& args)
{
    const auto flag = std::find_if(args.begin(), args.end(), [](const std::string& a) { return lowered(a) == "--idle"; });
    if (flag == args.end()) return std::nullopt;
    return std::next(flag) == args.end() ? std::string() : *std::next(flag);
}

std::optional<unsigned> parse_idle_ms(const std::string& text)
{
    double seconds = 0;
    if (!read_duration(text, seconds) || !(seconds > 0) || seconds > IDLE_MAX_S) return std::nullopt;
    // A time below a millisecond still waits for one.
    const double ms = std::ceil(seconds * 1000);
    return static_cast<unsigned>(ms);
}

const char* usage_text()
{
    return "Usage: marivell [--windowed | --wallpaper | --idle SECONDS] [-display NAME]\n"
           "       marivell --root | --window-id ID  [-display NAME]\n"
           "       marivell --capture [DIR [WxH] [SECONDS]]\n"
           "       marivell --version | --help\n"
           "\n"
           "A goldfish swimming in a glass bowl, as a screensaver.\n"
           "\n"
           "  (no flag)            full-screen on every monitor; a key, a click or a move\n"
           "                       of the mouse ends it\n"
           "  --windowed           in a 1100x640 window, which ends the same way\n"
           "  --wallpaper          on every monitor beneath all windows, as the desktop's\n"
           "                       wallpaper: input is the desktop's, and it runs until\n"
           "                       SIGTERM or SIGINT\n"
           "  --idle SECONDS       stay in the background and show the saver full-screen\n"
           "                       each time the desktop has had no input for SECONDS;\n"
           "                       runs until SIGTERM or SIGINT (see the manual for\n"
           "                       starting it with the desktop)\n"
           "  --root, -root        inside the window named by XSCREENSAVER_WINDOW, as a\n"
           "                       screensaver daemon starts it, until SIGTERM (without\n"
           "                       the variable: full-screen as above)\n"
           "  --window-id ID, -window-id ID\n"
           "                       inside the X window ID (0x hexadecimal, or decimal)\n"
           "  -display NAME, --display NAME\n"
           "                       on the X display NAME, through X11 whatever else is set\n"
           "  --capture [DIR [WxH] [SECONDS]]\n"
           "                       without a display: render SECONDS of scene time\n"
           "                       (default 30) at WxH (default 1280x720) and save the\n"
           "                       frames at 2, 7.5, 13, 19.5, 24 and 28 s as PNG files\n"
           "                       in DIR (default capture); DIR is the argument right\n"
           "                       after --capture, the size and seconds in any order\n"
           "  --version            print the version line\n"
           "  --help, -h           print this text\n"
           "\n"
           "Flags match regardless of case; other arguments are ignored. When several\n"
           "modes are asked for, --capture wins, then --help, then --version, then the\n"
           "window of a host, then --idle, then --wallpaper, then --windowed.\n"
           "\n"
           "Environment:\n"
           "  DISPLAY              the X display to open, unless -display names one\n"
           "  WAYLAND_DISPLAY      the Wayland display to open\n"
           "  XSCREENSAVER_WINDOW  the window that --root draws into\n"
           "  SDL_VIDEODRIVER      x11 opens the X display even where Wayland is\n"
           "                       offered; a capture opens no display and ignores it\n"
           "\n"
           "More in the manual: man marivell";
}

std::optional<std::uint32_t> parse_window_id(const std::string& text)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint32_t id = 0;
    const auto r = std::from_chars(first, last, id, hex ? 16 : 10);
    if (first == last || r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return id;
}

CaptureRequest parse_capture(const std::vector<std::string>& args)
{
    CaptureRequest req;
    auto it = std::find_if(args.begin(), args.end(), [](const std::string& a) { return lowered(a) == "--capture"; });
    if (it == args.end() || ++it == args.end()) return req;
    req.dir = *it;
    for (++it; it != args.end(); ++it) {
        long long w, h;
        double seconds;
        if (looks_like_size(*it)) {
            // A size that does not split into two runs of digits is skipped.
            if (read_size(*it, w, h)) req.w = w, req.h = h;
        } else if (read_duration(*it, seconds)) {
            req.seconds = seconds;
        }
    }
    return req;
}

}  // namespace marivell
