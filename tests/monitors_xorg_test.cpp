// SPDX-License-Identifier: MIT
// The full-screen saver on a desktop of two monitors: an X server with
// Xorg's dummy video driver, its outputs set up through RandR as a user's
// display settings would, the real program as a child process.

#include "x11_harness.h"

#include <set>
#include <tuple>

namespace {

using namespace marivell_test;

struct Place {
    int x, y, w, h;
    bool operator<(const Place& o) const { return std::tie(x, y, w, h) < std::tie(o.x, o.y, o.w, o.h); }
    bool operator==(const Place& o) const { return !(*this < o) && !(o < *this); }
};

std::ostream& operator<<(std::ostream& os, const Place& p)
{
    return os << p.w << "x" << p.h << "+" << p.x << "+" << p.y;
}

class TwoMonitors : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        xorg_ = new DummyXorg;
        if (!xorg_->start(server_error_)) {
            delete xorg_;
            xorg_ = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete xorg_;
        xorg_ = nullptr;
    }

    void SetUp() override
    {
        if (!xorg_ && getuid() != 0) GTEST_SKIP() << server_error_;
        ASSERT_NE(xorg_, nullptr) << server_error_;
        server_ = &xorg_->server;
        dpy_ = server_->dpy();
    }

    void TearDown() override { saver_.kill_now(); }

    // Sets the outputs up as `args` say, then queries them once as a
    // desktop's settings tool does: SDL only sees the second output after
    // such a fresh probe.
    void arrange(const std::vector<std::string>& args)
    {
        std::string why;
        ASSERT_TRUE(xorg_->arrange(args, why)) << why;
    }

    // Starts the full-screen saver (or the mode `flag` names) and waits
    // until it has `count` windows up.
    void start_saver(size_t count, const char* flag = nullptr)
    {
        std::vector<std::string> argv{MARIVELL_BIN};
        if (flag) argv.push_back(flag);
        ASSERT_TRUE(saver_.start(argv, environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11",
                                                         "LANG=C.UTF-8"})));
        const auto t0 = Clock::now();
        do {
            windows_.clear();
            for (Window w : top_level_windows(dpy_))
                if (raw_title(dpy_, w) == TITLE) windows_.push_back(w);
            if (windows_.size() >= count) break;
            sleep_ms(50);
        } while (seconds_since(t0) < 15);
        ASSERT_EQ(windows_.size(), count) << "the saver " << describe_status(saver_.wait_exit(0));
        // Every window is open before the first frame is drawn into any:
        // once one shows a frame, no window can come late.
        const auto t1 = Clock::now();
        bool drawn = false;
        while (!drawn && seconds_since(t1) < 30) {
            for (Window w : windows_) {
                const auto img = grab(dpy_, w);
                drawn = drawn || (img && has_contrast(*img));
            }
            if (!drawn) sleep_ms(20);
        }
        ASSERT_TRUE(drawn) << "no window showed a drawn frame; the saver " << describe_status(saver_.wait_exit(0));
        shown_at_ = Clock::now();
        size_t now = 0;
        for (Window w : top_level_windows(dpy_)) now += raw_title(dpy_, w) == TITLE;
        ASSERT_EQ(now, count);
    }

    Place place_of(Window w)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy_, w, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }

    void expect_clean_exit(const std::string& after)
    {
        const auto st = saver_.wait_exit(10);
        EXPECT_TRUE(ran_clean(st)) << "after " << after << " the saver " << describe_status(st);
    }

    static DummyXorg* xorg_;
    static std::string server_error_;
    XServer* server_ = nullptr;
    Display* dpy_ = nullptr;
    Child saver_;
    std::vector<Window> windows_;
    Clock::time_point shown_at_;  // when the first drawn frame was seen
};

DummyXorg* TwoMonitors::xorg_ = nullptr;
std::string TwoMonitors::server_error_;

TEST_F(TwoMonitors, EachShowsThePlateAtItsOwnSizeAndAKeyEndsTheSaver)
{
    ASSERT_NO_FATAL_FAILURE(arrange(DummyXorg::SIDE_BY_SIDE));
    fake_motion(dpy_, 960, 540);
    ASSERT_NO_FATAL_FAILURE(start_saver(2));

    std::set<Place> places;
    for (Window w : windows_) places.insert(place_of(w));
    EXPECT_EQ(places, (std::set<Place>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}));

    for (Window w : windows_) {
        const Place p = place_of(w);
        ASSERT_NO_FATAL_FAILURE(expect_plate_soon([&] { return grab(dpy_, w); }, p.w, p.h,
                                                  "monitors_" + std::to_string(p.w) + "x" + std::to_string(p.h) +
                                                      ".png"));
    }
    ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_space));
    expect_clean_exit("a key press");
}

// The pointer's place is taken on the desktop, not in the window under it:
// the same spot in the other monitor's window is far away.
TEST_F(TwoMonitors, APointerMoveToTheOtherMonitorEndsTheSaver)
{
    ASSERT_NO_FATAL_FAILURE(arrange({"--output", LEFT, "--mode", "1920x1080_60.00", "--pos", "0x0", "--output", RIGHT,
                                     "--mode", "1920x1080_60.00", "--right-of", LEFT}));
    fake_motion(dpy_, 300, 300);
    ASSERT_NO_FATAL_FAILURE(start_saver(2));
    // The saver's clock started before its first frame was shown: twice its
    // 0.6 s grace after that, the grace is over.
    while (seconds_since(shown_at_) < 1.2) sleep_ms(10);
    fake_motion(dpy_, 302, 300);  // sets the anchor
    Window left = windows_[0];
    for (Window w : windows_)
        if (place_of(w).x == 0) left = w;
    ASSERT_TRUE(saw_new_frames(dpy_, left, FRAMES_AFTER_INPUT))
        << "the saver ended after the anchoring move: " << describe_status(saver_.wait_exit(10));
    ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
    fake_motion(dpy_, 1920 + 302, 300);
    expect_clean_exit("a move to the other monitor");
}

// As a wallpaper, each monitor gets its own picture at its own size too; a
// key ends nothing, and SIGTERM ends it by that signal.
TEST_F(TwoMonitors, WallpaperShowsThePlateOnEachMonitorUntilSigterm)
{
    ASSERT_NO_FATAL_FAILURE(arrange(DummyXorg::SIDE_BY_SIDE));
    ASSERT_NO_FATAL_FAILURE(start_saver(2, "--wallpaper"));
    std::set<Place> places;
    for (Window w : windows_) places.insert(place_of(w));
    EXPECT_EQ(places, (std::set<Place>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}));
    for (Window w : windows_) {
        const Place p = place_of(w);
        ASSERT_NO_FATAL_FAILURE(expect_plate_soon([&] { return grab(dpy_, w); }, p.w, p.h,
                                                  "monitors_wallpaper_" + std::to_string(p.w) + "x" +
                                                      std::to_string(p.h) + ".png"));
    }
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_space));
    fake_click(dpy_, 1);
    ASSERT_EQ(kill(saver_.pid(), SIGTERM), 0);
    const auto st = saver_.wait_exit(10);
    EXPECT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGTERM) << "after SIGTERM it " << describe_status(st);
}

// Mirrored monitors show one part of the desktop: one window covers both.
TEST_F(TwoMonitors, MirroredMonitorsShareOneWindow)
{
    ASSERT_NO_FATAL_FAILURE(arrange({"--output", LEFT, "--mode", "1920x1080_60.00", "--pos", "0x0", "--output", RIGHT,
                                     "--mode", "1920x1080_60.00", "--same-as", LEFT}));
    ASSERT_NO_FATAL_FAILURE(start_saver(1));
    EXPECT_EQ(place_of(windows_[0]), (Place{0, 0, 1920, 1080}));
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_Escape));
    expect_clean_exit("a key press");
}

}  // namespace
