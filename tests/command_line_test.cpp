#include <gtest/gtest.h>

#include <climits>

#include "app/command_line.h"

using namespace marivell;
using Args = std::vector<std::string>;

TEST(CommandLine, ChoosesTheMode)
{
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
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(choose_mode(c.args), c.mode) << joined;
    }
}

TEST(CommandLine, CaptureArguments)
{
    const struct {
        Args args;
        std::string dir;
        double seconds;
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
