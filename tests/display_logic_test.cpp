// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/backend_choice.h"
#include "display/buffer_damage.h"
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
