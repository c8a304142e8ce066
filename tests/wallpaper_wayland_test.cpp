// SPDX-License-Identifier: MIT
// The bowl as a living wallpaper under a real Wayland compositor: a headless
// sway of the test's own with two outputs, run as an ordinary user, the real
// program started with --wallpaper in that session, its picture read back
// with grim, and real input sent through virtual devices.

#include "wayland_harness.h"

#include <functional>

namespace {

using namespace marivell_test;

class SwayWallpaper : public WithSessionUser {
protected:
    void SetUp() override { start_session(sway_, {"sway", "swaymsg", "grim", "wtype"}); }

    void TearDown() override
    {
        window_.kill_now();
        wallpaper_.kill_now();
        quote_program_log(sway_);
    }

    void start_wallpaper()
    {
        ASSERT_TRUE(sway_.start_program(wallpaper_, {"--wallpaper"})) << "cannot start " << sway_.program();
        Image shot;
        ASSERT_NO_FATAL_FAILURE(wait_for(Sway::LEFT, "first", shot, [](const Image& img) { return shows_plate(img); }));
    }

    // Waits until a screenshot of `output` at its physical size passes
    // `good`; the screenshot is kept in the build folder as
    // wallpaper_wayland_<output>_<tag>.png.
    void wait_for(const std::string& output, const std::string& tag, Image& shot,
                  const std::function<bool(const Image&)>& good)
    {
        std::optional<Image> last;
        const auto t0 = Clock::now();
        do {
            ASSERT_TRUE(wallpaper_.running()) << "the wallpaper " << describe_status(wallpaper_.wait_exit(0));
            const auto info = sway_.output(output);
            last = sway_.shoot(output);
            if (info && last && last->w == info->w && last->h == info->h && good(*last)) {
                shot = *last;
                save_png(shot, build_dir() + "/wallpaper_wayland_" + output + "_" + tag + ".png");
                return;
            }
            sleep_ms(50);
        } while (seconds_since(t0) < PICTURE_S);
        ASSERT_TRUE(last) << "grim took no screenshot of " << output;
        const std::string path = build_dir() + "/wallpaper_wayland_" + output + "_" + tag + "_failed.png";
        save_png(*last, path);
        FAIL() << output << " never showed what was asked (" << tag << "); see " << path;
    }

    // Waits until the part `r` of `output` differs from the same part of
    // `before`.
    void wait_for_change(const std::string& output, const Image& before, const Rect& r)
    {
        const auto t0 = Clock::now();
        int biggest = 0;
        do {
            const auto now = sway_.shoot(output);
            if (now && now->w == before.w && now->h == before.h) {
                biggest = std::max(biggest, compare(before, *now, {r}).diff);
                if (biggest > 32) return;
            }
            sleep_ms(50);
        } while (seconds_since(t0) < PICTURE_S);
        FAIL() << "the picture on " << output << " never moved in " << r.w << "x" << r.h << "+" << r.x << "+"
               << r.y << " (largest change " << biggest << ")";
    }

    void expect_running_for(double seconds, const std::string& after)
    {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < seconds) {
            ASSERT_TRUE(wallpaper_.running())
                << "the wallpaper ended after " << after << ": " << describe_status(wallpaper_.wait_exit(0));
            sleep_ms(20);
        }
    }

    static int windows_in(const std::string& tree)
    {
        int n = 0;
        for (size_t at = tree.find("\"pid\":"); at != std::string::npos; at = tree.find("\"pid\":", at + 1)) ++n;
        return n;
    }

    Sway sway_;
    Child wallpaper_;
    Child window_;
    VirtualPointer pointer_;
};

// A second wallpaper (a config's exec line run again) ends at once with
// status 0 and one line that says so, and the first one goes on moving.
TEST_F(SwayWallpaper, ASecondOneEndsAtOnceWithALineAndTheFirstGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    const std::string log = sway_.dir() + "/second.log";
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Child second;
    ASSERT_TRUE(sway_.user().start(second, {sway_.program(), "--wallpaper"}, sway_.client_env(), fd));
    if (fd != -1) close(fd);
    const auto st = second.wait_exit(EXIT_S);
    ASSERT_TRUE(ran_clean(st)) << "the second wallpaper " << describe_status(st);
    std::string wayland;
    for (const std::string& v : sway_.client_env())
        if (v.rfind("WAYLAND_DISPLAY=", 0) == 0) wayland = v.substr(16);
    EXPECT_EQ(read_file(log), "a Marivell wallpaper is already running on " + wayland + "\n");
    ASSERT_TRUE(wallpaper_.running()) << "the first wallpaper ended: " << describe_status(wallpaper_.wait_exit(0));
    Image shot;
    ASSERT_NO_FATAL_FAILURE(wait_for(Sway::LEFT, "after_second", shot, [](const Image& img) { return shows_plate(img); }));
    ASSERT_NO_FATAL_FAILURE(wait_for_change(Sway::LEFT, shot, {0, 0, shot.w, shot.h}));
}

// Each output shows the moving bowl at its own size, with no window of the
// wallpaper's own in the tree.
TEST_F(SwayWallpaper, EveryOutputShowsTheMovingBowlAndNoWindowExists)
{
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    for (const char* output : {Sway::LEFT, Sway::RIGHT}) {
        Image shot;
        ASSERT_NO_FATAL_FAILURE(wait_for(output, "plate", shot, [](const Image& img) { return shows_plate(img); }));
        ASSERT_NO_FATAL_FAILURE(wait_for_change(output, shot, {0, 0, shot.w, shot.h}));
    }
    const std::string tree = sway_.tree();
    ASSERT_FALSE(tree.empty()) << "swaymsg gave no tree";
    EXPECT_EQ(windows_in(tree), 0) << "the wallpaper made a window: " << tree;
}

// Input never ends the wallpaper: not a key, a click, a wheel turn or a move
// well past the grace.
TEST_F(SwayWallpaper, InputDoesNotEndIt)
{
    std::string why;
    ASSERT_TRUE(pointer_.start(sway_.client_env(), why)) << why;
    ASSERT_TRUE(pointer_.place(960, 540, why)) << why;
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    const auto shown = Clock::now();
    ASSERT_TRUE(sway_.type_key("Escape")) << "wtype could not type Escape";
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "a key press"));
    ASSERT_TRUE(pointer_.click(VirtualPointer::LEFT_BUTTON, why)) << why;
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "a click"));
    ASSERT_TRUE(pointer_.wheel(1, why)) << why;
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "a wheel turn"));
    while (seconds_since(shown) < 1.0) sleep_ms(10);
    ASSERT_TRUE(pointer_.move(300, 200, why)) << why;
    ASSERT_TRUE(pointer_.move(300, 200, why)) << why;
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "two large moves"));
}

// SIGTERM and SIGINT end it by that very signal, as for hosted mode.
TEST_F(SwayWallpaper, EndsByTheSignalItIsSent)
{
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_NO_FATAL_FAILURE(start_wallpaper());
        ASSERT_EQ(::kill(wallpaper_.pid(), sig), 0);
        const auto st = wallpaper_.wait_exit(EXIT_S);
        ASSERT_TRUE(st) << "the wallpaper did not end after signal " << sig;
        EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == sig)
            << "after signal " << sig << " the wallpaper " << describe_status(st);
    }
}

// An output plugged in while it runs gets the bowl at its size, and an
// output given a new mode gets it at the new size.
TEST_F(SwayWallpaper, AnOutputAddedOrResizedWhileItRunsShowsTheBowlAtItsSize)
{
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    std::string added;
    ASSERT_NO_FATAL_FAILURE(add_output(sway_, added));
    Image shot;
    ASSERT_NO_FATAL_FAILURE(wait_for(added, "added", shot, [](const Image& img) { return shows_plate(img); }));

    ASSERT_TRUE(sway_.msg({"output", Sway::RIGHT, "mode", "1024x768"})) << "swaymsg could not set the mode";
    ASSERT_NO_FATAL_FAILURE(wait_for(Sway::RIGHT, "resized", shot, [](const Image& img) {
        return img.w == 1024 && img.h == 768 && shows_plate(img);
    }));
}

// A window opened over the wallpaper is drawn above it, and the wallpaper
// goes on moving around it. The window is a second Marivell, --windowed,
// floated by sway over the table in the bottom-left corner, away from the
// fish's lap. The keyboard is the window's, not the wallpaper's: a key ends
// the windowed saver, and the wallpaper goes on.
TEST_F(SwayWallpaper, AWindowOverItIsDrawnAboveItAndTheRestMoves)
{
    constexpr int WX = 0, WY = 640, WW = 640, WH = 440;
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    ASSERT_TRUE(sway_.start_program(window_, {"--windowed"}));
    const auto t0 = Clock::now();
    while (windows_in(sway_.tree()) < 1) {
        ASSERT_TRUE(window_.running()) << "the window " << describe_status(window_.wait_exit(0));
        ASSERT_LT(seconds_since(t0), PICTURE_S) << "no window appeared";
        sleep_ms(50);
    }
    const std::string place = "[app_id=\"marivell\"] floating enable, border none, resize set " + std::to_string(WW) +
                              " " + std::to_string(WH) + ", move position " + std::to_string(WX) + " " +
                              std::to_string(WY);
    ASSERT_TRUE(sway_.msg({place}));
    const Rect window{WX, WY, WW, WH};
    Image shot;
    // Sway may take the window's new size before the window has settled
    // into floating; the request is made again until the window shows the
    // bowl at the size asked for.
    auto asked = Clock::now();
    ASSERT_NO_FATAL_FAILURE(wait_for(Sway::LEFT, "under_a_window", shot, [&](const Image& img) {
        if (shows_plate(crop(img, window))) return true;
        if (seconds_since(asked) > 3) {
            sway_.msg({place});
            asked = Clock::now();
        }
        return false;
    }));
    ASSERT_NO_FATAL_FAILURE(wait_for_change(Sway::LEFT, shot, {WX + WW, 0, 1920 - WX - WW, 1080}));
    EXPECT_TRUE(wallpaper_.running()) << "the wallpaper " << describe_status(wallpaper_.wait_exit(0));

    ASSERT_TRUE(sway_.type_key("Escape")) << "wtype could not type Escape";
    const auto st = window_.wait_exit(EXIT_S);
    EXPECT_TRUE(ran_clean(st)) << "after a key the window " << describe_status(st);
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "a key that went to the window"));
}

// On a compositor without layer-shell a wallpaper has nowhere beneath the
// windows to go: it says so in one line and ends with status 1, opening no
// window.
class WestonWallpaper : public WithSessionUser {
protected:
    void SetUp() override { start_session(weston_, {"weston", "weston-screenshooter"}); }

    Weston weston_;
};

TEST_F(WestonWallpaper, WithoutLayerShellItIsRefusedInOneLine)
{
    Child wallpaper;
    ASSERT_TRUE(weston_.start_program(wallpaper, {"--wallpaper"})) << "cannot start " << weston_.program();
    const auto st = wallpaper.wait_exit(EXIT_S);
    EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << "the wallpaper " << describe_status(st);
    const std::string log = read_file(weston_.program_log());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("layer-shell"), std::string::npos) << log;
    const auto shot = weston_.shoot();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(shows_plate(*shot)) << "the bowl is on the screen";
}

}  // namespace
