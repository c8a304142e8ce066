// SPDX-License-Identifier: MIT
// The saver as a user meets it: a real X server (a private Xvfb), the real
// program as a child process, real input sent through XTest.
//
// Every child is reaped: a test that fails part-way kills what it started.

#include "x11_harness.h"

namespace {

using namespace marivell_test;

constexpr int SCREEN_W = 1600, SCREEN_H = 1000;
constexpr int WIN_X = 60, WIN_Y = 40, WIN_W = 1100, WIN_H = 640;
constexpr double MOTION_GRACE = 0.6;  // seconds of the saver's clock in which motion is ignored

// ---------------------------------------------------------------- fixture

class SaverX11 : public XvfbSuite<SCREEN_W, SCREEN_H> {
protected:
    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << server_error_;
        dpy_ = server_->dpy();
        // Every run starts with the pointer in the middle of where the window
        // will be, so the window maps under it, as it would on a desktop.
        move_pointer(WIN_X + WIN_W / 2, WIN_Y + WIN_H / 2);
    }

    void move_pointer(int x, int y) { fake_motion(dpy_, x, y); }
    void press_key(KeySym sym) { ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, sym)); }
    void press_button(unsigned int button) { fake_click(dpy_, button); }

    // What a window manager sends when the user closes the window.
    void send_close_request(Window w)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy_, w, False, NoEventMask, &ev);
        XSync(dpy_, False);
    }

    // Starts the saver with `args` and waits until its window is mapped.
    // Sets win_.
    void start_saver_mapped(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MARIVELL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        // As on a desktop: the X driver, a UTF-8 locale.
        ASSERT_TRUE(saver_.start(
            argv, environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11", "LANG=C.UTF-8"})));
        const auto found = find_window(dpy_, TITLE, 30, 2);
        ASSERT_TRUE(found) << "no mapped window titled \"" << TITLE << "\" within 30 s; the saver "
                           << describe_status(saver_.wait_exit(0));
        win_ = *found;
    }

    // Whether the window shows a frame the saver drew: the window is blank
    // until the first one.
    bool frame_shown()
    {
        const auto img = grab(dpy_, win_);
        return img && has_contrast(*img);
    }

    // Waits until the mapped window shows the first drawn frame. Sets
    // shown_at_ (our clock when it was seen).
    void wait_first_frame()
    {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < 30) {
            if (frame_shown()) {
                shown_at_ = Clock::now();
                return;
            }
            sleep_ms(10);
        }
        FAIL() << "the window never showed a drawn frame; the saver " << describe_status(saver_.wait_exit(0));
    }

    // Starts the saver with `args` and waits until its window is up and shows
    // a drawn frame.
    void start_saver(const std::vector<std::string>& args)
    {
        ASSERT_NO_FATAL_FAILURE(start_saver_mapped(args));
        ASSERT_NO_FATAL_FAILURE(wait_first_frame());
    }

    // Fails unless the saver read the input sent before and drew on after it.
    void expect_still_running(const std::string& after)
    {
        ASSERT_TRUE(saw_new_frames(dpy_, win_, FRAMES_AFTER_INPUT))
            << "the saver ended after " << after << ": " << describe_status(saver_.wait_exit(10));
        ASSERT_TRUE(saver_.running()) << "the saver ended after " << after << ": "
                                      << describe_status(saver_.wait_exit(0));
    }

    void expect_clean_exit(const std::string& after)
    {
        const auto st = saver_.wait_exit(10);
        ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0)
            << "after " << after << " the saver " << describe_status(st);
    }

    // Top-left corner of the window on the screen.
    void window_origin(int& x, int& y)
    {
        Window child;
        ASSERT_TRUE(XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child));
    }

    Display* dpy_ = nullptr;
    Child saver_;
    Window win_ = 0;
    Clock::time_point shown_at_;
};

// ---------------------------------------------------------------- window

TEST_F(SaverX11, WindowedOpensAtItsPlaceAndShowsTheFramedPlate)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({"--windowed"}));

    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    EXPECT_EQ(a.width, WIN_W);
    EXPECT_EQ(a.height, WIN_H);
    int x = -1, y = -1;
    ASSERT_NO_FATAL_FAILURE(window_origin(x, y));
    EXPECT_EQ(x, WIN_X);
    EXPECT_EQ(y, WIN_Y);

    // A frame from the loop proper, drawn over the first.
    ASSERT_TRUE(saw_new_frames(dpy_, win_, 2)) << "the saver " << describe_status(saver_.wait_exit(0));
    const auto shot = grab(dpy_, win_);
    ASSERT_TRUE(shot);
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_x11_windowed.png"));

    // The scene is animated: the fish and the bubbles move clearly away
    // from where they were.
    std::optional<Image> later;
    const auto t0 = Clock::now();
    do {
        later = grab(dpy_, win_);
        ASSERT_TRUE(later) << "the saver " << describe_status(saver_.wait_exit(0));
    } while (compare(*shot, *later, {{0, 0, WIN_W, WIN_H}}).diff <= 32 && seconds_since(t0) < 30);
    EXPECT_GT(compare(*shot, *later, {{0, 0, WIN_W, WIN_H}}).diff, 32) << "the picture did not change in 30 s";

    press_key(XK_space);
    expect_clean_exit("a key press");
}

// On a desktop in a UTF-8 locale the window manager shows the caption with
// its em dash intact; over the window the pointer is invisible.
TEST_F(SaverX11, CaptionReadsAsUtf8AndTheCursorIsHidden)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({"--windowed"}));
    EXPECT_EQ(caption(dpy_, win_), TITLE)
        << "_NET_WM_NAME is " << (read_text(dpy_, win_, "_NET_WM_NAME").present ? "set" : "missing");

    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(window_origin(x, y));
    // The cursor was hidden before the first frame; the server shows the
    // window's cursor as soon as the pointer moves over it.
    move_pointer(x + WIN_W / 2 + 1, y + WIN_H / 2);  // within the grace: ignored
    XFixesCursorImage* cursor = XFixesGetCursorImage(dpy_);
    ASSERT_NE(cursor, nullptr);
    int visible = 0;
    for (int i = 0; i < cursor->width * cursor->height; ++i) visible += (cursor->pixels[i] >> 24) != 0;
    XFree(cursor);
    EXPECT_EQ(visible, 0) << "the pointer shows over the saver";
    press_key(XK_space);
    expect_clean_exit("a key press");
}

// The display's own power saving still runs while the saver shows: nothing
// holds the X server's screen saver off, so a monitor can blank and sleep.
TEST_F(SaverX11, LetsTheDisplayBlankOnItsOwnSchedule)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({"--windowed"}));
    XSetScreenSaver(dpy_, 1, 0, DontPreferBlanking, AllowExposures);  // blank after a second without input
    XSync(dpy_, False);
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    ASSERT_NE(info, nullptr);
    bool blanked = false;
    const auto t0 = Clock::now();
    while (!blanked && seconds_since(t0) < 15) {
        blanked = XScreenSaverQueryInfo(dpy_, DefaultRootWindow(dpy_), info) && info->state == ScreenSaverOn;
        sleep_ms(100);
    }
    XFree(info);
    XSetScreenSaver(dpy_, 0, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(dpy_, ScreenSaverReset);
    XSync(dpy_, False);
    EXPECT_TRUE(blanked) << "the X server's screen saver never came on while the saver ran";
    ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
    press_key(XK_space);
    expect_clean_exit("a key press");
}

// -display, as XScreenSaver's modules take it, names the X display to open
// instead of DISPLAY, through X11 even where the environment asks for
// Wayland: the window opens on that second server, and its input ends it.
TEST_F(SaverX11, DisplayFlagOpensTheWindowOnTheNamedServer)
{
    XServer other;
    std::string why;
    ASSERT_TRUE(other.start_xvfb(1280, 800, why)) << why;
    fake_motion(other.dpy(), WIN_X + WIN_W / 2, WIN_Y + WIN_H / 2);
    ASSERT_TRUE(saver_.start({MARIVELL_BIN, "--windowed", "-display", other.name()},
                             environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=wayland",
                                               "WAYLAND_DISPLAY=marivell-no-such-display", "LANG=C.UTF-8"})));
    const auto found = find_window(other.dpy(), TITLE, 10);
    ASSERT_TRUE(found) << "no window on the display named by -display; the saver "
                       << describe_status(saver_.wait_exit(0));
    const auto t0 = Clock::now();
    std::optional<Image> shot;
    while (!(shot && has_contrast(*shot)) && seconds_since(t0) < 10) {
        shot = grab(other.dpy(), *found);
        sleep_ms(10);
    }
    ASSERT_TRUE(shot && has_contrast(*shot)) << "the window on the named display never showed a frame";
    EXPECT_FALSE(find_window(dpy_, TITLE, 0)) << "a window opened on DISPLAY too";
    ASSERT_NO_FATAL_FAILURE(fake_key(other.dpy(), XK_space));
    expect_clean_exit("a key press on the named display");
}

TEST_F(SaverX11, FullScreenCoversTheWholeScreenAndShowsTheFramedPlate)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({}));

    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, win_, &a));
    int x = -1, y = -1;
    ASSERT_NO_FATAL_FAILURE(window_origin(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(a.width, SCREEN_W);
    EXPECT_EQ(a.height, SCREEN_H);

    ASSERT_TRUE(saw_new_frames(dpy_, win_, 2)) << "the saver " << describe_status(saver_.wait_exit(0));
    const auto shot = grab(dpy_, win_);
    ASSERT_TRUE(shot);
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_x11_fullscreen.png"));

    press_key(XK_Escape);
    expect_clean_exit("a key press");
}

// ---------------------------------------------------------------- the session

// A second saver on the same display ends at once with status 0 and prints
// nothing; the first goes on drawing.
TEST_F(SaverX11, ASecondSaverEndsAtOnceAndTheFirstGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(start_saver({}));
    char name[] = "/tmp/marivell-second-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_NE(fd, -1);
    Child second;
    ASSERT_TRUE(second.start({MARIVELL_BIN},
                             environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11", "LANG=C.UTF-8"}),
                             fd));
    close(fd);
    const auto st = second.wait_exit(15);
    std::ifstream in(name);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    std::remove(name);
    ASSERT_TRUE(ran_clean(st)) << "the second saver " << describe_status(st);
    EXPECT_EQ(said, "");
    ASSERT_NO_FATAL_FAILURE(expect_still_running("a second saver"));
    const auto shot = grab(dpy_, win_);
    ASSERT_TRUE(shot);
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_x11_after_second.png"));
    press_key(XK_Escape);
    expect_clean_exit("a key press");
}

// While DPMS has switched the monitor off the saver draws nothing: the
// picture stands still. Switched on again, it moves at once.
TEST_F(SaverX11, StandsStillWhileTheMonitorIsOffAndMovesWhenOn)
{
    // Debian 12's Xvfb and Xorg with the dummy driver switch no monitor
    // off: their DPMS extension is not offered.
    std::string query;
    if (FILE* q = popen(("/usr/bin/xset -display " + server_->name() + " q 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, q)) query += buf;
        pclose(q);
    }
    ASSERT_NE(query.find("DPMS"), std::string::npos) << "xset q said: " << query;
    if (query.find("does not have the DPMS Extension") != std::string::npos)
        GTEST_SKIP() << "the X server offers no DPMS";
    ASSERT_NO_FATAL_FAILURE(start_saver({}));
    const auto xset = [&](const char* level) {
        return ran_clean(run_to_end({"/usr/bin/xset", "-display", server_->name(), "dpms", "force", level},
                                    environment_with({}), 30));
    };
    ASSERT_TRUE(xset("off")) << "xset could not switch the monitor off";
    // Still: the same picture for half a second, fifteen frames' time.
    constexpr double STILL_S = 0.5;
    std::optional<Image> last = grab(dpy_, win_);
    ASSERT_TRUE(last);
    auto same_since = Clock::now();
    const auto t0 = Clock::now();
    while (seconds_since(same_since) < STILL_S) {
        ASSERT_LT(seconds_since(t0), 15) << "the picture went on moving with the monitor off";
        ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0));
        std::optional<Image> now = grab(dpy_, win_);
        ASSERT_TRUE(now);
        if (now->px != last->px) {
            last = std::move(now);
            same_since = Clock::now();
        }
        sleep_ms(20);
    }
    save_png(*last, build_dir() + "/saver_x11_monitor_off.png");
    ASSERT_TRUE(xset("on")) << "xset could not switch the monitor on";
    ASSERT_TRUE(saw_new_frames(dpy_, win_, 3)) << "the picture did not move again with the monitor on";
    const auto shot = grab(dpy_, win_);
    ASSERT_TRUE(shot);
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_x11_monitor_on.png"));
    press_key(XK_Escape);
    expect_clean_exit("a key press");
}

// ---------------------------------------------------------------- stop input

struct StopCase {
    const char* name;
    enum { key, button, close_request } kind;
    unsigned long code;  // keysym or button number
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SaverStops : public SaverX11, public ::testing::WithParamInterface<StopCase> {};

// Keys and buttons end the saver at once, without waiting out the start-up
// grace that applies to mouse motion.
TEST_P(SaverStops, EndsWithStatusZero)
{
    const StopCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_saver({"--windowed"}));
    ASSERT_TRUE(saver_.running());
    switch (c.kind) {
    case StopCase::key:
        ASSERT_NO_FATAL_FAILURE(press_key(c.code));
        break;
    case StopCase::button:
        press_button(static_cast<unsigned int>(c.code));
        break;
    case StopCase::close_request:
        send_close_request(win_);
        break;
    }
    expect_clean_exit(c.name);
}

INSTANTIATE_TEST_SUITE_P(Input, SaverStops,
                         ::testing::Values(StopCase{"space_key", StopCase::key, XK_space},
                                           StopCase{"letter_key", StopCase::key, XK_q},
                                           StopCase{"shift_alone", StopCase::key, XK_Shift_L},
                                           StopCase{"left_button", StopCase::button, 1},
                                           StopCase{"right_button", StopCase::button, 3},
                                           StopCase{"wheel_turn", StopCase::button, 4},
                                           StopCase{"close_request", StopCase::close_request, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- motion

struct Offset {
    int dx, dy;
};

struct MotionCase {
    const char* name;
    std::vector<Offset> tolerated;  // moves from the anchor that must not end it
    Offset ending;                  // the move from the anchor that ends it
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class SaverMotion : public SaverX11, public ::testing::WithParamInterface<MotionCase> {};

// The pointer starts inside the window. It moves once in the grace (to A),
// then once after the grace to B, 200 px away from A: had A been taken as
// the anchor, B would end the saver, so it staying up shows both that motion
// in the grace is ignored and that B, however far, only anchors. Then the
// case's moves relative to B, with the saver up after each tolerated one and
// gone after the ending one.
TEST_P(SaverMotion, FollowsTheAnchorRules)
{
    const MotionCase& c = GetParam();
    const int cx = WIN_X + WIN_W / 2, cy = WIN_Y + WIN_H / 2;
    const int ax = cx + 60, ay = cy + 40;    // the move in the grace
    const int bx = cx - 140, by = cy - 140;  // the anchor

    // A counts as in the grace when it reaches the window before the first
    // frame is shown: the program reads it with the first or second frame,
    // a frame or two into its 0.6 s. The window maps before the scene is
    // built, which takes a while; a run in which the first frame came
    // before A could be sent proves nothing, and the saver is started anew.
    constexpr int RUNS = 5;
    bool before_first_frame = false;
    for (int run = 0; run < RUNS && !before_first_frame; ++run) {
        ASSERT_NO_FATAL_FAILURE(start_saver_mapped({"--windowed"}));
        if (!frame_shown()) {
            move_pointer(ax, ay);
            before_first_frame = !frame_shown();
        }
        if (!before_first_frame) saver_.kill_now();
    }
    ASSERT_TRUE(before_first_frame) << "in " << RUNS << " runs the first frame came before the pointer could move";
    ASSERT_NO_FATAL_FAILURE(wait_first_frame());
    ASSERT_NO_FATAL_FAILURE(expect_still_running("a motion in the grace"));

    // The program's clock started before its first frame was shown: twice
    // its grace after that, the grace is over.
    while (seconds_since(shown_at_) < 2 * MOTION_GRACE) sleep_ms(10);
    move_pointer(bx, by);
    ASSERT_NO_FATAL_FAILURE(expect_still_running("the first motion after the grace, 200 px from the last"));
    for (const Offset& o : c.tolerated) {
        move_pointer(bx + o.dx, by + o.dy);
        ASSERT_NO_FATAL_FAILURE(
            expect_still_running("a move of (" + std::to_string(o.dx) + ", " + std::to_string(o.dy) + ") from the anchor"));
    }
    move_pointer(bx + c.ending.dx, by + c.ending.dy);
    expect_clean_exit("a move of (" + std::to_string(c.ending.dx) + ", " + std::to_string(c.ending.dy) +
                      ") from the anchor");
}

INSTANTIATE_TEST_SUITE_P(
    Pointer, SaverMotion,
    ::testing::Values(
        // Six on both axes at once is within the slack; seven on x alone is not.
        MotionCase{"seven_right", {{6, 6}}, {7, 0}},
        // The anchor stays put: one pixel on from a tolerated spot ends it.
        MotionCase{"one_past_six_down", {{6, 6}}, {6, 7}},
        // The other directions, after swinging from one side of the anchor
        // to the other (12 px between the two moves, 6 from the anchor).
        MotionCase{"seven_up_after_a_swing", {{-6, -6}, {6, 6}, {0, -6}}, {0, -7}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
