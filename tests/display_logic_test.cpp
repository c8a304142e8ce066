// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/backend_choice.h"
#include "display/buffer_damage.h"
#include "display/instance_lock.h"
#include "display/focus_away.h"
#include "display/seat_input.h"
#include "display/stacked_windows.h"

using namespace marivell;

TEST(BackendChoice, FromTheEnvironment)
{
    const struct {
        const char* what;
        Role role;
        const char *driver, *wayland, *x;
        bool memory, wayland_first, sdl;
        const char* sdl_driver;
    } cases[] = {
        {"a compositor, even with X beside it", Role::saver, nullptr, "wayland-1", ":0", false, true, true, "x11"},
        {"a compositor alone", Role::saver, nullptr, "wayland-1", nullptr, false, true, false, nullptr},
        {"X alone", Role::windowed, nullptr, nullptr, ":0", false, false, true, "x11"},
        {"an empty WAYLAND_DISPLAY is none", Role::saver, nullptr, "", ":0", false, false, true, "x11"},
        {"nothing at all", Role::saver, nullptr, nullptr, nullptr, false, false, false, nullptr},
        {"empty values are nothing", Role::saver, "", "", "", false, false, false, nullptr},
        {"X chosen on purpose", Role::saver, "x11", "wayland-1", ":0", false, false, true, nullptr},
        {"a headless driver named on purpose", Role::windowed, "dummy", nullptr, nullptr, false, false, true, nullptr},
        {"SDL's Wayland driver means the compositor", Role::saver, "wayland", "wayland-1", ":0", false, true, false, nullptr},
        {"rendering needs no display", Role::plain, nullptr, "wayland-1", ":0", true, false, false, nullptr},
        {"rendering needs no video driver either", Role::plain, "x11", nullptr, nullptr, true, false, false, nullptr},
        {"a host's window is an X window", Role::hosted, nullptr, "wayland-1", ":0", false, false, true, "x11"},
        {"a wallpaper on a compositor", Role::wallpaper, nullptr, "wayland-1", nullptr, false, true, false, nullptr},
    };
    for (const auto& c : cases) {
        const BackendChoice b = choose_backend(c.role, c.driver, c.wayland, c.x);
        EXPECT_EQ(b.memory, c.memory) << c.what;
        EXPECT_EQ(b.wayland, c.wayland_first) << c.what;
        EXPECT_EQ(b.sdl, c.sdl) << c.what;
        EXPECT_STREQ(b.sdl_driver, c.sdl_driver) << c.what;
    }
}

namespace {

// The pixels a buffer must be given, as a set of (x, y), for comparing
// rectangle lists whatever their order and overlap.
std::set<std::pair<int, int>> cover(const Rect* r, int n)
{
    std::set<std::pair<int, int>> px;
    for (int i = 0; i < n; ++i)
        for (int y = r[i].y; y < r[i].y + r[i].h; ++y)
            for (int x = r[i].x; x < r[i].x + r[i].w; ++x) px.insert({x, y});
    return px;
}

}  // namespace

// Frames drawn into two buffers in turn: replaying the bookkeeping against
// real contents (each pixel holding the number of the frame that last wrote
// it) shows that a buffer brought up to date holds the latest frame exactly.
TEST(BufferDamage, BuffersTakingTurnsStayExact)
{
    constexpr int W = 16, H = 8;
    int contents[BufferDamage::BUFFERS][H][W] = {};
    int truth[H][W] = {};
    BufferDamage d;
    d.reset(W, H);
    Rect stale[BufferDamage::MOST_STALE];
    int source = -1;
    for (int b = 0; b < BufferDamage::BUFFERS; ++b) EXPECT_EQ(d.stale(b, stale, source), 0) << "nothing drawn yet";

    // Which buffer each frame goes to (a compositor may hand the same one
    // back several times) and what the frame changes.
    const struct {
        int buffer;
        std::vector<Rect> changed;
        bool whole;
    } frames[] = {
        {0, {}, true},
        {1, {{2, 2, 3, 3}}, false},
        {0, {{10, 1, 4, 2}}, false},
        {0, {{0, 0, 1, 1}, {15, 7, 5, 5}}, false},  // the second leaves the buffer partly
        {1, {{4, 4, 2, 2}}, false},
        {1, {}, false},
        {0, {{-3, -3, 5, 5}}, false},
    };
    int number = 0;
    for (const auto& f : frames) {
        ++number;
        const int n = d.stale(f.buffer, stale, source);
        for (int i = 0; i < n; ++i)
            for (int y = stale[i].y; y < stale[i].y + stale[i].h; ++y)
                for (int x = stale[i].x; x < stale[i].x + stale[i].w; ++x)
                    contents[f.buffer][y][x] = contents[source][y][x];
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(contents[f.buffer][y][x], truth[y][x]) << "frame " << number << " at " << x << "," << y;
        // Draw the frame into the buffer and into the truth.
        std::vector<Rect> drawn = f.whole ? std::vector<Rect>{{0, 0, W, H}} : f.changed;
        for (const Rect& r : drawn)
            for (int y = std::max(0, r.y); y < std::min(H, r.y + r.h); ++y)
                for (int x = std::max(0, r.x); x < std::min(W, r.x + r.w); ++x)
                    contents[f.buffer][y][x] = truth[y][x] = number;
        if (f.whole)
            d.presented_whole(f.buffer);
        else
            d.presented(f.buffer, drawn.data(), static_cast<int>(drawn.size()));
        // What is reported to the compositor is this frame's change, clipped.
        std::set<std::pair<int, int>> expect;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (truth[y][x] == number) expect.insert({x, y});
        EXPECT_EQ(cover(d.latest(), d.latest_count()), expect) << "frame " << number;
    }
}

TEST(BufferDamage, TooManyRectanglesCountAsTheWholeBuffer)
{
    BufferDamage d;
    d.reset(100, 10);
    d.presented_whole(0);
    Rect many[BufferDamage::MOST_RECTS + 1];
    for (int i = 0; i <= BufferDamage::MOST_RECTS; ++i) many[i] = {i * 2, 0, 1, 1};
    d.presented(1, many, BufferDamage::MOST_RECTS + 1);
    ASSERT_EQ(d.latest_count(), 1);
    EXPECT_EQ(cover(d.latest(), 1).size(), 1000u);
    Rect stale[BufferDamage::MOST_STALE];
    int source = -1;
    EXPECT_EQ(cover(stale, d.stale(0, stale, source)).size(), 1000u);
    EXPECT_EQ(source, 1);
}

// Each row: a story of keyboard focus, and whether the saver then holds
// its frames back and ends. Times in seconds; a and b are two keyboards.
TEST(FocusAway, TellsALockerFromFocusMoves)
{
    const char a = 'a', b = 'b';
    struct Step {
        char what;  // e: enter, l: leave, f: forget
        const char* kb;
        double at;
    };
    const double LIMIT = FocusAway::AWAY_LIMIT;
    const struct {
        const char* story;
        std::vector<Step> steps;
        double asked_at;
        bool away, gone;
    } cases[] = {
        {"nothing yet: the compositor is still placing the surfaces", {}, 5, false, false},
        {"a leave before any enter is no sign", {{'l', &a, 0}}, 5, false, false},
        {"the keyboard on the saver", {{'e', &a, 0}}, 5, false, false},
        {"a locker took it just now", {{'e', &a, 0}, {'l', &a, 1}}, 1 + LIMIT / 2, true, false},
        {"a locker kept it past the limit", {{'e', &a, 0}, {'l', &a, 1}}, 1 + LIMIT + 0.01, true, true},
        {"moved to another monitor's window", {{'e', &a, 0}, {'l', &a, 1}, {'e', &a, 1.01}}, 5, false, false},
        {"one of two keyboards left", {{'e', &a, 0}, {'e', &b, 0}, {'l', &a, 1}}, 5, false, false},
        {"both keyboards left", {{'e', &a, 0}, {'e', &b, 0}, {'l', &a, 1}, {'l', &b, 1.1}}, 1.1 + LIMIT + 0.01, true,
         true},
        {"the only keyboard unplugged after leaving", {{'e', &a, 0}, {'l', &a, 1}, {'f', &a, 1}}, 5, false, false},
        {"another keyboard unplugged while away", {{'e', &a, 0}, {'e', &b, 0}, {'l', &a, 1}, {'l', &b, 1}, {'f', &b, 1}},
         5, true, true},
    };
    for (const auto& c : cases) {
        FocusAway watch;
        for (const Step& s : c.steps) {
            if (s.what == 'e') watch.enter(s.kb);
            if (s.what == 'l') watch.leave(s.kb, s.at);
            if (s.what == 'f') watch.forget(s.kb);
        }
        EXPECT_EQ(watch.away(), c.away) << c.story;
        EXPECT_EQ(watch.gone(c.asked_at), c.gone) << c.story;
        if (c.away && !c.gone) {
            // A wait for the display that ends when the limit has passed.
            const int ms = watch.wait_ms(c.asked_at);
            EXPECT_GT(ms, 0) << c.story;
            EXPECT_TRUE(watch.gone(c.asked_at + ms / 1000.0)) << c.story;
        }
        if (!c.away) EXPECT_EQ(watch.wait_ms(c.asked_at), -1) << c.story;
    }
}

TEST(InstanceLock, FileNamesArePlain)
{
    EXPECT_EQ(InstanceLock::file_name("saver-wayland-1"), "marivell-saver-wayland-1.lock");
    EXPECT_EQ(InstanceLock::file_name("saver-:0.1"), "marivell-saver-_0.1.lock");
    EXPECT_EQ(InstanceLock::file_name("wallpaper-/run/user/1000/../x"), "marivell-wallpaper-_run_user_1000_.._x.lock");
}

// A second holder of a place is refused while the first lives, and takes it
// once the first has let go; the lock lives in XDG_RUNTIME_DIR.
TEST(InstanceLock, OneHolderAtATime)
{
    char tmpl[] = "/tmp/marivell-lock-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = old ? old : "";
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    {
        std::optional<InstanceLock> first;
        first.emplace("saver-test");
        EXPECT_TRUE(first->held());
        EXPECT_THROW(InstanceLock("saver-test"), AlreadyRunning);
        // Another place (the wallpaper, another display) is its own.
        EXPECT_TRUE(InstanceLock("wallpaper-test").held());
        first.reset();
        EXPECT_TRUE(InstanceLock("saver-test").held());
    }
    if (old)
        setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(tmpl);
}


namespace {

// One event a seat's pointer or touch sent, as the backend hands it on.
struct SeatEvent {
    enum Kind { enter, leave, button, wheel, down, up } kind;
    InputPlace place = InputPlace::unknown;  // enter and down: where
};

// Replays `events` and counts those that end the run.
int ends(Role role, const std::vector<SeatEvent>& events)
{
    SeatInput input(role);
    int n = 0;
    for (const SeatEvent& e : events) {
        switch (e.kind) {
        case SeatEvent::enter: input.pointer_entered(e.place); break;
        case SeatEvent::leave: input.pointer_left(); break;
        case SeatEvent::button:
        case SeatEvent::wheel: n += input.press_counts(); break;
        case SeatEvent::down: n += input.touch_down(e.place); break;
        case SeatEvent::up: break;
        }
    }
    return n;
}

constexpr InputPlace PICTURE = InputPlace::picture, FRAME = InputPlace::frame;

}  // namespace

// Sequences as a compositor sends them (a tap is a down then an up; a
// click on a frame is an enter on the frame's surface then a button).
TEST(SeatInput, RecordedSequences)
{
    using E = SeatEvent;
    const struct {
        const char* what;
        Role role;
        std::vector<SeatEvent> events;
        int ends;
    } cases[] = {
        {"a tap on the saver", Role::saver, {{E::down, PICTURE}, {E::up}}, 1},
        {"a tap on the window's picture", Role::windowed, {{E::down, PICTURE}, {E::up}}, 1},
        {"two fingers, each a touch", Role::saver, {{E::down, PICTURE}, {E::down, PICTURE}, {E::up}, {E::up}}, 2},
        {"a lift alone", Role::saver, {{E::up}}, 0},
        {"a tap on the window's title bar", Role::windowed, {{E::down, FRAME}, {E::up}}, 0},
        {"a tap on the wallpaper", Role::wallpaper, {{E::down, PICTURE}, {E::up}}, 0},
        {"a click on the picture", Role::windowed, {{E::enter, PICTURE}, {E::button}}, 1},
        {"a click before any enter", Role::saver, {{E::button}}, 1},
        {"a click on the title bar", Role::windowed, {{E::enter, FRAME}, {E::button}, {E::wheel}}, 0},
        {"from the title bar onto the picture", Role::windowed,
         {{E::enter, FRAME}, {E::leave}, {E::enter, PICTURE}, {E::button}}, 1},
        {"a click on the wallpaper", Role::wallpaper, {{E::enter, PICTURE}, {E::button}, {E::wheel}}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ends(c.role, c.events), c.ends) << c.what;
}

// Full-screen windows as compositors size them: each to its own output
// (sway, mutter), or all to the whole layout (cage, here two 1280x720
// outputs side by side).
TEST(StackedWindows, OneWindowIsKeptWhereTheCompositorStacksThem)
{
    const struct {
        const char* what;
        std::vector<FullScreenWindow> windows;
        std::vector<int> under;
    } cases[] = {
        {"each on its own output", {{1920, 1080, 1920, 1080}, {1280, 1024, 1280, 1024}}, {-1, -1}},
        {"two outputs of one size, each covered", {{1280, 720, 1280, 720}, {1280, 720, 1280, 720}}, {-1, -1}},
        {"both over the whole layout", {{2560, 720, 1280, 720}, {2560, 720, 1280, 720}}, {-1, 0}},
        {"three over the whole layout", {{3840, 720, 1280, 720}, {3840, 720, 1280, 720}, {3840, 720, 1280, 720}},
         {-1, 0, 0}},
        {"one not yet resized", {{1280, 720, 1280, 720}, {2560, 720, 1280, 720}}, {-1, -1}},
        {"different sizes are different places", {{2560, 720, 1280, 720}, {2560, 800, 1280, 800}}, {-1, -1}},
        {"a panel keeps both within their outputs", {{1920, 1048, 1920, 1080}, {1920, 1048, 1920, 1080}}, {-1, -1}},
        {"outputs stacked one above the other", {{1280, 1440, 1280, 720}, {1280, 1440, 1280, 720}}, {-1, 0}},
        {"a lone window", {{2560, 720, 1280, 720}}, {-1}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(stacked_under(c.windows), c.under) << c.what;
}
