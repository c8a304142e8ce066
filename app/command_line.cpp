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
    if (has_flag(args, "--version")) return Mode::version;
    if (host_window_text(args, host_window)) return Mode::hosted;
    if (has_flag(args, "--wallpaper")) return Mode::wallpaper;
    return has_flag(args, "--windowed") ? Mode::windowed : Mode::saver;
}

std::optional<std::string> host_window_text(const std::vector<std::string>& args, const char* host_window)
{
    // Hosts spell their flags with one dash or two.
    const auto id_flag = std::find_if(args.begin(), args.end(), [](const std::string& a) {
        const std::string l = lowered(a);
        return l == "--window-id" || l == "-window-id";
    });
    if (id_flag != args.end()) return std::next(id_flag) == args.end() ? std::string() : *std::next(id_flag);
    if (host_window && (has_flag(args, "--root") || has_flag(args, "-root"))) return std::string(host_window);
    return std::nullopt;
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
