// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <optional>

#include "app/command_line.h"

using namespace marivell;
using Args = std::vector<std::string>;

// Runs the argument parsers on tables of argument lists and texts and compares each answer with
// the one its row expects. The parsers work in stages: choose_mode picks what to run, idle_text,
// host_window_text and display_name pick out the text that belongs to a flag, and parse_idle_ms
// and parse_window_id turn such a text into a number or refuse it. parse_capture does both steps
// for a capture run. The table tests share no state, but the locale test changes the locale of the
// whole process and has to set it to C at its end.
TEST(CommandLine, ChoosesTheMode)
{
    // Rank decides between several flags, not their position. The rows fix this order: capture,
    // help, version, hosted, idle, wallpaper, windowed, then saver when none of them matches. So
    // --window-id 7 --version gives version, while --window-id 7 --idle 300 gives hosted.
    const struct {
        Args args;
        Mode mode;
    } cases[] = {
        {{}, Mode::saver},
        {{"--version"}, Mode::version},
        {{"--VERSION"}, Mode::version},
        {{"--version", "--windowed"}, Mode::version},
        {{"--windowed"}, Mode::windowed},
        {{"--WinDowed", "/s"}, Mode::windowed},
        {{"/s"}, Mode::saver},
        {{"--capture=dir"}, Mode::saver},  // flags are whole arguments
        {{"--capture", "--version"}, Mode::capture},
        {{"--version", "--capture"}, Mode::capture},
        {{"-version"}, Mode::saver},
        {{"--root"}, Mode::saver},  // no host window named: the saver runs on its own
        {{"--window-id", "0x400007"}, Mode::hosted},
        {{"-WINDOW-ID", "12", "--windowed"}, Mode::hosted},
        {{"--window-id"}, Mode::hosted},  // the missing id is refused later
        {{"--window-id", "7", "--version"}, Mode::version},
        {{"--window-id", "7", "--capture"}, Mode::capture},
        {{"--wallpaper"}, Mode::wallpaper},
        {{"--WallPaper", "/s"}, Mode::wallpaper},
        {{"--windowed", "--wallpaper"}, Mode::wallpaper},
        {{"--wallpaper", "--windowed"}, Mode::wallpaper},
        {{"--wallpaper=1"}, Mode::saver},
        {{"-wallpaper"}, Mode::saver},
        {{"--wallpaper", "--version"}, Mode::version},
        {{"--wallpaper", "--capture"}, Mode::capture},
        {{"--window-id", "7", "--wallpaper"}, Mode::hosted},
        {{"--help"}, Mode::help},
        {{"-h"}, Mode::help},
        {{"-H"}, Mode::help},
        {{"--HELP", "--windowed"}, Mode::help},
        {{"--version", "--help"}, Mode::help},
        {{"--window-id", "7", "-h"}, Mode::help},
        {{"--help", "--capture"}, Mode::capture},
        {{"--capture", "-h"}, Mode::capture},  // the directory named -h
        {{"-help"}, Mode::saver},
        {{"--h"}, Mode::saver},
        {{"--help=all"}, Mode::saver},
        {{"-display", ":1"}, Mode::saver},
        {{"--display", ":1", "--windowed"}, Mode::windowed},
        {{"--idle", "300"}, Mode::idle},
        {{"--IDLE", "300", "--wallpaper", "--windowed"}, Mode::idle},
        {{"--idle"}, Mode::idle},  // the missing time is refused later
        {{"--idle", "300", "--version"}, Mode::version},
        {{"--window-id", "7", "--idle", "300"}, Mode::hosted},
        {{"--idle=300"}, Mode::saver},
        {{"-idle", "300"}, Mode::saver},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        // No environment value is passed here, which is why the --root row expects saver;
        // HostWindow tries the same flag with one.
        EXPECT_EQ(choose_mode(c.args), c.mode) << joined;
    }
}

// The idle time in whole milliseconds, rounded up so that no time is
// shorter than asked.
TEST(CommandLine, IdleSeconds)
{
    // 0.0001 s is 0.1 ms and rounds up to 1. The largest accepted row, 4294967 s, gives
    // 4294967000, which still fits a 32-bit unsigned; 4294967.1 is refused. Exponents are read,
    // but hexadecimal, units, zero, negative and non-finite values are not.
    const struct {
        const char* text;
        std::optional<unsigned> ms;
    } cases[] = {
        {"300", 300000u},  {"2", 2000u},     {"0.5", 500u},          {"+7", 7000u},
        {"0.0001", 1u},    {"1e2", 100000u}, {"4294967", 4294967000u}, {"4294967.1", std::nullopt},
        {"0", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"soon", std::nullopt},
        {"5m", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
        {"2,5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_idle_ms(c.text), c.ms) << c.text;
    EXPECT_EQ(idle_text({"--idle", "300", "--windowed"}), std::optional<std::string>("300"));
    // A flag with nothing after it gives an empty text, not nullopt, so a missing time can be told
    // from a missing flag. choose_mode still answers idle, and parse_idle_ms refuses the empty
    // text.
    EXPECT_EQ(idle_text({"--windowed", "--idle"}), std::optional<std::string>(""));
    EXPECT_EQ(idle_text({"--windowed"}), std::nullopt);
}

// A daemon names its window in XSCREENSAVER_WINDOW and passes --root; its
// preview, and other hosts, pass --window-id, which then wins.
TEST(CommandLine, HostWindow)
{
    const struct {
        Args args;
        // Null stands for a variable that is not set.
        const char* env;
        // An empty text differs from nullopt: it means --window-id came last with no value. The
        // variable is not used to fill the gap, even when it is set.
        std::optional<std::string> text;
    } cases[] = {
        {{"--root"}, "0x1a00007", "0x1a00007"},
        {{"-root"}, "6291468", "6291468"},
        {{"--ROOT"}, "42", "42"},
        {{}, "0x1a00007", std::nullopt},          // the variable alone asks for nothing
        {{"--root"}, nullptr, std::nullopt},
        {{"--windowed"}, "0x1a00007", std::nullopt},
        {{"--wallpaper"}, "0x1a00007", std::nullopt},
        {{"--wallpaper", "--root"}, "0x1a00007", "0x1a00007"},
        {{"--window-id", "0x2c00003"}, nullptr, "0x2c00003"},
        {{"-window-id", "6291468"}, nullptr, "6291468"},
        {{"--root", "--window-id", "0x2c00003"}, "0x1a00007", "0x2c00003"},
        {{"--window-id", "0x2c00003", "--root"}, "0x1a00007", "0x2c00003"},
        {{"--window-id"}, "0x1a00007", ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(host_window_text(c.args, c.env), c.text) << joined << "with " << (c.env ? c.env : "no variable");
        // Tests that a text is present, not what it holds, so the empty one also means hosted.
        // Without a text the variable must leave the mode alone: --windowed stays windowed
        // although 0x1a00007 is set.
        EXPECT_EQ(choose_mode(c.args, c.env), c.text ? Mode::hosted : choose_mode(c.args)) << joined;
    }
}

// The X display an XScreenSaver-style host names, with one dash or two; the
// argument after the flag is taken as typed, whatever it looks like.
TEST(CommandLine, DisplayName)
{
    const struct {
        Args args;
        // Nullopt means the flag is absent; an empty name means it was given with nothing, or an
        // empty argument, after it.
        std::optional<std::string> name;
    } cases[] = {
        {{}, std::nullopt},
        {{"--windowed"}, std::nullopt},
        {{"-display", ":1"}, ":1"},
        {{"--display", "host:0.1"}, "host:0.1"},
        {{"-DISPLAY", ":2", "--root"}, ":2"},
        {{"--root", "-display", "--windowed"}, "--windowed"},
        {{"-display", ":1", "-display", ":2"}, ":1"},  // the first one counts
        {{"-display"}, ""},                             // refused when a display is opened
        {{"-display", ""}, ""},
        {{"-display=:1"}, std::nullopt},
        {{"display", ":1"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(display_name(c.args), c.name) << joined;
    }
}

TEST(CommandLine, WindowIdForms)
{
    // The whole text must be decimal digits, or hexadecimal digits after 0x or 0X, and fit 32
    // bits: 4294967295 passes and 4294967296 does not. Signs, spaces and trailing letters make it
    // nullopt instead of being skipped, and 0 counts as a parsed id.
    const struct {
        const char* text;
        std::optional<std::uint32_t> id;
    } cases[] = {
        {"0x1a00007", 0x1a00007u},
        {"0X1A00007", 0x1a00007u},
        {"6291468", 6291468u},
        {"0755", 755u},  // not octal
        {"0", 0u},
        {"0xffffffff", 0xffffffffu},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"x12", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"12abc", std::nullopt},
        {"0x12g", std::nullopt},
        {"0x-1", std::nullopt},
        {"1e3", std::nullopt},
        {"\u0665", std::nullopt},  // an Arabic-Indic five
    };
    // The quotes make the space visible when the row " 5" or "5 " fails.
    for (const auto& c : cases) EXPECT_EQ(parse_window_id(c.text), c.id) << '"' << c.text << '"';
}

TEST(CommandLine, CaptureArguments)
{
    // The argument after --capture is the directory, whatever it looks like. Later ones are tried
    // as a size or a number of seconds, the last of each kind wins, and the rest are ignored:
    // 640x480 800x600 5 2.5e1 ends as 800x600 for 25 seconds.
    const struct {
        Args args;
        std::string dir;
        double seconds;
        // Wide enough to show that a width too large for the type is held at LLONG_MAX and neither
        // wraps nor drops the size.
        long long w, h;
    } cases[] = {
        {{"--capture"}, "capture", 30, 1280, 720},
        {{"--capture", "shots", "1920x1080", "10"}, "shots", 10, 1920, 1080},
        {{"--capture", "out", "1920X1080"}, "out", 30, 1280, 720},  // upper-case X is no size
        {{"--capture", "--windowed"}, "--windowed", 30, 1280, 720},
        {{"--capture", "--version"}, "--version", 30, 1280, 720},
        {{"1920x1080", "--capture", "d"}, "d", 30, 1280, 720},      // before --capture: no part
        {{"--CAPTURE", "MixedCase", "640x480", "800x600", "5", "2.5e1"}, "MixedCase", 25, 800, 600},
        {{"--capture", "d", "1x2x3", "x5", "5x", "x", "abc", "inf", "nan", "1e400", "0x1p3"}, "d", 30, 1280, 720},
        {{"--capture", "d", ".5", "-2"}, "d", -2, 1280, 720},
        {{"--capture", "d", "+2.5"}, "d", 2.5, 1280, 720},
        {{"--capture", "d", "7.", "1,5", "5e", "+-3", "--3", "++3", "+", "-", ".", "2.5 "}, "d", 7, 1280, 720},
        {{"--capture", "d", "-.5e1"}, "d", -5, 1280, 720},
        {{"--capture", "d", "0x10"}, "d", 30, 0, 10},               // kept for the run to refuse
        {{"--capture", "d", "99999999999999999999999x5"}, "d", 30, LLONG_MAX, 5},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const CaptureRequest r = parse_capture(c.args);
        EXPECT_EQ(r.dir, c.dir) << joined;
        EXPECT_DOUBLE_EQ(r.seconds, c.seconds) << joined;
        EXPECT_EQ(r.w, c.w) << joined;
        EXPECT_EQ(r.h, c.h) << joined;
    }
}

// Numbers and flags read the same whatever the user's locale: a German
// locale writes 2,5 for 2.5, a Turkish one lowers I to a dotless i.
TEST(CommandLine, IndependentOfTheLocale)
{
    const char* const locales[] = {"de_DE.UTF-8", "tr_TR.UTF-8"};
    for (const char* name : locales) {
        // On failure setlocale leaves the old locale in force, so the checks below would pass
        // without testing anything; a missing locale is therefore recorded as a failure.
        if (!std::setlocale(LC_ALL, name)) {
            ADD_FAILURE() << name << " is not installed (scripts/install-deps --tests generates it)";
            continue;
        }
        // The last number wins, so a parser that followed the German locale would take 1,5 and end
        // at 1.5.
        const CaptureRequest r = parse_capture({"--capture", "d", "2.5", "1,5"});
        EXPECT_DOUBLE_EQ(r.seconds, 2.5) << name;
        EXPECT_EQ(choose_mode({"--VERSION"}), Mode::version) << name;
        EXPECT_EQ(choose_mode({"--WINDOWED"}), Mode::windowed) << name;
        EXPECT_EQ(choose_mode({"--WALLPAPER"}), Mode::wallpaper) << name;
        EXPECT_EQ(choose_mode({"--CAPTURE", "DIR"}), Mode::capture) << name;
    }
    // The locale belongs to the process, so tests that run later would otherwise inherit the
    // Turkish one.
    std::setlocale(LC_ALL, "C");
}
