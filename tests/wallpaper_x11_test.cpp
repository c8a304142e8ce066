// SPDX-License-Identifier: MIT
// The saver as the desktop's wallpaper on X11: a private Xvfb, with openbox
// as a window manager that honours the desktop window type and the stacking
// hints, and without any window manager; the real program as a child
// process, real input through XTest.

#include "x11_harness.h"

#include <csignal>
#include <fstream>

namespace {

using namespace marivell_test;

constexpr int SCREEN_W = 1600, SCREEN_H = 1000;

// Ordinary windows of the test's own, inside the middle of the screen: the
// bands and strips at the edges, where only the plate shows, stay in view.
struct Box {
    int x, y, w, h;
};
constexpr Box WINDOW_A{660, 380, 220, 160}, WINDOW_B{740, 440, 220, 160};

// A spot on the wallpaper that no window of the test covers.
constexpr int BARE_X = 120, BARE_Y = 120;

// Every viewable window titled `title` anywhere below `top`: a window
// manager puts the windows it manages in frames of its own.
void find_titled(Display* dpy, Window top, const std::string& title, std::vector<Window>& found)
{
    Window root_ret, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, top, &root_ret, &parent, &kids, &n)) return;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        x_error_code = 0;
        if (!XGetWindowAttributes(dpy, kids[i], &a) || x_error_code || a.map_state != IsViewable) continue;
        if (raw_title(dpy, kids[i]) == title) found.push_back(kids[i]);
        find_titled(dpy, kids[i], title, found);
    }
    if (kids) XFree(kids);
}

std::vector<Window> titled(Display* dpy, const std::string& title)
{
    std::vector<Window> found;
    find_titled(dpy, DefaultRootWindow(dpy), title, found);
    return found;
}

// The child of the root window that holds `w`: `w` itself, or the frame a
// window manager put it in.
Window top_of(Display* dpy, Window w)
{
    for (;;) {
        Window root_ret, parent, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root_ret, &parent, &kids, &n)) return None;
        if (kids) XFree(kids);
        if (parent == root_ret) return w;
        w = parent;
    }
}

// Where `w` stands among the root window's children, counted from the
// bottom; -1 when it is not there.
int stacking_place(Display* dpy, Window w)
{
    const Window top = top_of(dpy, w);
    Window root_ret, parent, *kids = nullptr;
    unsigned int n = 0;
    int place = -1;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &kids, &n))
        for (unsigned int i = 0; i < n; ++i)
            if (kids[i] == top) place = static_cast<int>(i);
    if (kids) XFree(kids);
    return place;
}

std::vector<Atom> atoms_of(Display* dpy, Window w, const char* name)
{
    std::vector<Atom> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 64, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        if (format == 32) out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + n);
        XFree(data);
    }
    return out;
}

class WallpaperX11 : public XvfbSuite<SCREEN_W, SCREEN_H> {
protected:
    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << server_error_;
        dpy_ = server_->dpy();
        root_ = DefaultRootWindow(dpy_);
        char name[] = "/tmp/marivell-wallpaper-err-XXXXXX";
        err_fd_ = mkstemp(name);
        ASSERT_NE(err_fd_, -1);
        err_path_ = name;
        fake_motion(dpy_, BARE_X, BARE_Y);
    }

    void TearDown() override
    {
        wallpaper_.kill_now();
        wm_.kill_now();
        for (Window w : windows_) XDestroyWindow(dpy_, w);
        XSelectInput(dpy_, root_, NoEventMask);
        XSync(dpy_, False);
        close(err_fd_);
        std::remove(err_path_.c_str());
    }

    // Starts openbox and waits until it answers requests. While it starts
    // up it lets a window's request to be mapped go unanswered, even after
    // it has listed the windows it took over, so the sign is an answer to a
    // request sent later: the frame extents it sets on a probe window when
    // asked for them.
    void start_window_manager()
    {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        ASSERT_TRUE(wm_.start({"openbox"}, environment_with({"DISPLAY=" + server_->name()}), devnull));
        close(devnull);
        const Window probe = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
        const Atom request = XInternAtom(dpy_, "_NET_REQUEST_FRAME_EXTENTS", False);
        const Atom extents = XInternAtom(dpy_, "_NET_FRAME_EXTENTS", False);
        bool answered = false;
        const auto t0 = Clock::now();
        while (!answered && seconds_since(t0) < 15) {
            ASSERT_TRUE(wm_.running()) << "openbox " << describe_status(wm_.wait_exit(0));
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = probe;
            ev.xclient.message_type = request;
            ev.xclient.format = 32;
            XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            XSync(dpy_, False);
            sleep_ms(50);
            Atom type = None;
            int format;
            unsigned long n = 0, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(dpy_, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &n, &after, &data);
            if (data) XFree(data);
            answered = type != None;
        }
        XDestroyWindow(dpy_, probe);
        XSync(dpy_, False);
        ASSERT_TRUE(answered) << "openbox answered no request within 15 s";
    }

    // An ordinary window of a solid colour, mapped, with the title `title`;
    // returns once it is on the screen.
    Window make_window(const Box& b, const char* title, unsigned long colour)
    {
        const Window w = XCreateSimpleWindow(dpy_, root_, b.x, b.y, b.w, b.h, 0, 0, colour);
        XStoreName(dpy_, w, title);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = b.x, hints.y = b.y, hints.width = b.w, hints.height = b.h;
        XSetWMNormalHints(dpy_, w, &hints);
        XMapWindow(dpy_, w);
        XSync(dpy_, False);
        windows_.push_back(w);
        const auto t0 = Clock::now();
        XWindowAttributes a{};
        while ((!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) && seconds_since(t0) < 10)
            sleep_ms(20);
        EXPECT_EQ(a.map_state, IsViewable) << title << " was not mapped within 10 s";
        return w;
    }

    // Starts the wallpaper and waits until its window shows a drawn frame.
    // The display is named in DISPLAY, or with `-display` where `by_flag`.
    void start_wallpaper(bool by_flag = false)
    {
        const std::vector<std::string> argv =
            by_flag ? std::vector<std::string>{MARIVELL_BIN, "--wallpaper", "-display", server_->name()}
                    : std::vector<std::string>{MARIVELL_BIN, "--wallpaper"};
        const std::vector<std::string> env =
            by_flag ? environment_with({"LANG=C.UTF-8"})
                    : environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11", "LANG=C.UTF-8"});
        ASSERT_TRUE(wallpaper_.start(argv, env, err_fd_));
        const auto t0 = Clock::now();
        while (seconds_since(t0) < 15) {
            const auto found = titled(dpy_, TITLE);
            if (found.size() == 1) {
                const auto img = grab(dpy_, found[0]);
                if (img && has_contrast(*img)) {
                    wall_ = found[0];
                    return;
                }
            }
            ASSERT_TRUE(wallpaper_.running()) << "the wallpaper " << describe_status(wallpaper_.wait_exit(0)) << "\n"
                                              << output();
            sleep_ms(20);
        }
        FAIL() << "no wallpaper window showed a drawn frame within 15 s";
    }

    std::string output() const
    {
        std::ifstream in(err_path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void expect_running_for(double seconds, const std::string& after)
    {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < seconds) {
            ASSERT_TRUE(wallpaper_.running()) << "the wallpaper ended after " << after << ": "
                                              << describe_status(wallpaper_.wait_exit(0)) << "\n"
                                              << output();
            sleep_ms(20);
        }
    }

    // `sig` ends the wallpaper by that very signal, and none of its windows
    // stays behind.
    void expect_ends_by(int sig)
    {
        ASSERT_EQ(kill(wallpaper_.pid(), sig), 0);
        const auto st = wallpaper_.wait_exit(10);
        EXPECT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == sig)
            << "after signal " << sig << " the wallpaper " << describe_status(st) << "\n"
            << output();
        XSync(dpy_, False);
        EXPECT_TRUE(titled(dpy_, TITLE).empty()) << "a wallpaper window outlived the program";
        EXPECT_EQ(output(), "");
    }

    // The next button press that the root window hears of, waiting up to
    // `timeout` seconds.
    std::optional<XButtonEvent> root_press(double timeout)
    {
        const auto t0 = Clock::now();
        do {
            XEvent ev;
            if (XCheckTypedWindowEvent(dpy_, root_, ButtonPress, &ev)) return ev.xbutton;
            sleep_ms(10);
        } while (seconds_since(t0) < timeout);
        return std::nullopt;
    }

    // The keyboard focus is on no window of the wallpaper's.
    void expect_not_focused()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        EXPECT_NE(focus, wall_) << "the wallpaper took the keyboard focus";
        if (focus != None && focus != PointerRoot) {
            EXPECT_NE(top_of(dpy_, focus), top_of(dpy_, wall_)) << "the wallpaper's frame took the keyboard focus";
        }
    }

    Display* dpy_ = nullptr;
    Window root_ = None;
    Child wm_, wallpaper_;
    Window wall_ = None;
    std::vector<Window> windows_;
    int err_fd_ = -1;
    std::string err_path_;
};

// Windows opened before it, raised and lowered after it started, all stay
// above it; where they leave it in view, the moving bowl shows.
TEST_F(WallpaperX11, StaysBeneathWindowsRaisedAndLoweredAndShowsTheMovingBowl)
{
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    const Window a = make_window(WINDOW_A, "window A", 0x2040c0);
    const Window b = make_window(WINDOW_B, "window B", 0xc04020);
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());

    XWindowAttributes at{};
    ASSERT_TRUE(XGetWindowAttributes(dpy_, wall_, &at));
    int x = -1, y = -1;
    Window child;
    XTranslateCoordinates(dpy_, wall_, root_, 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(at.width, SCREEN_W);
    EXPECT_EQ(at.height, SCREEN_H);

    // Out of the task bar and the pager, as the window manager now records it.
    const auto states = atoms_of(dpy_, wall_, "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), XInternAtom(dpy_, s, False)), states.end()) << s;

    const auto expect_beneath = [&](const std::string& when) {
        const int wall = stacking_place(dpy_, wall_);
        ASSERT_GE(wall, 0);
        EXPECT_LT(wall, stacking_place(dpy_, a)) << "the wallpaper stands above window A " << when;
        EXPECT_LT(wall, stacking_place(dpy_, b)) << "the wallpaper stands above window B " << when;
    };
    // Each restack is seen done when A and B have changed places.
    const auto restack = [&](bool raise_a, bool a_above_b) {
        if (raise_a)
            XRaiseWindow(dpy_, a);
        else
            XLowerWindow(dpy_, a);
        XSync(dpy_, False);
        const auto t0 = Clock::now();
        while ((stacking_place(dpy_, a) > stacking_place(dpy_, b)) != a_above_b && seconds_since(t0) < 10)
            sleep_ms(20);
        ASSERT_EQ(stacking_place(dpy_, a) > stacking_place(dpy_, b), a_above_b)
            << "openbox did not restack window A within 10 s";
    };
    ASSERT_NO_FATAL_FAILURE(expect_beneath("when it started"));
    // B, mapped last, starts above A.
    ASSERT_NO_FATAL_FAILURE(restack(true, true));
    ASSERT_NO_FATAL_FAILURE(expect_beneath("after window A was raised"));
    ASSERT_NO_FATAL_FAILURE(restack(false, false));
    ASSERT_NO_FATAL_FAILURE(expect_beneath("after window A was lowered"));
    ASSERT_NO_FATAL_FAILURE(restack(true, true));
    ASSERT_NO_FATAL_FAILURE(expect_beneath("after window A was raised again"));

    // What the screen shows: the framed plate around the windows, and a
    // picture that moves.
    const auto screen = [&] { return grab(dpy_, root_); };
    ASSERT_NO_FATAL_FAILURE(expect_plate_soon(screen, SCREEN_W, SCREEN_H, "wallpaper_x11_screen.png"));
    const auto first = screen();
    ASSERT_TRUE(first);
    std::optional<Image> later;
    const auto t0 = Clock::now();
    do {
        sleep_ms(100);
        later = screen();
    } while (later && compare(*first, *later, {{0, 0, SCREEN_W, SCREEN_H}}).diff <= 32 && seconds_since(t0) < 10);
    ASSERT_TRUE(later);
    EXPECT_GT(compare(*first, *later, {{0, 0, SCREEN_W, SCREEN_H}}).diff, 32) << "the wallpaper did not move in 10 s";
    // The windows themselves are untouched by it: a corner of each that
    // the other leaves uncovered.
    const auto colour_at = [&](Window w, int dx, int dy) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy_, w, root_, dx, dy, &x, &y, &child);
        return later->at(x, y);
    };
    EXPECT_EQ(colour_at(a, 10, 10), 0x2040c0u);
    EXPECT_EQ(colour_at(b, WINDOW_B.w - 10, WINDOW_B.h - 10), 0xc04020u);

    expect_ends_by(SIGTERM);
}

// The desktop keeps its input: the pointer sees through the wallpaper to the
// root window, so a right click there opens the window manager's desktop
// menu; the keyboard focus is never the wallpaper's; keys and clicks end
// nothing. A stop signal ends it by that signal, as a session expects of
// the programs it stops.
class WallpaperInput : public WallpaperX11, public ::testing::WithParamInterface<int> {};

TEST_P(WallpaperInput, ClicksReachTheDesktopAndOnlyTheSignalEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(start_window_manager());
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());

    // The window the pointer is in, as the server finds it for a click.
    const auto pointer_window = [&] {
        Window root_ret, child = None;
        int rx, ry, wx, wy;
        unsigned int mask;
        XQueryPointer(dpy_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    };
    // The window manager takes the wallpaper up after it is mapped, and
    // the test cannot see when it is done: wait for the pointer to see
    // through.
    fake_motion(dpy_, BARE_X, BARE_Y);
    const auto t0 = Clock::now();
    while (pointer_window() != None && seconds_since(t0) < 10) sleep_ms(20);
    ASSERT_EQ(pointer_window(), static_cast<Window>(None))
        << "over the wallpaper the pointer is in window 0x" << std::hex << pointer_window() << ", not the root window";

    const auto before = top_level_windows(dpy_);
    fake_click(dpy_, 3);
    std::optional<Window> menu;
    const auto t1 = Clock::now();
    while (!menu && seconds_since(t1) < 10) {
        for (Window w : top_level_windows(dpy_))
            if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
        sleep_ms(20);
    }
    ASSERT_TRUE(menu) << "a right click on the wallpaper opened no desktop menu";
    expect_not_focused();
    // Escape closes the menu, which has the keyboard.
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_Escape));
    const auto t2 = Clock::now();
    const auto menu_open = [&] {
        const auto now = top_level_windows(dpy_);
        return std::find(now.begin(), now.end(), *menu) != now.end();
    };
    while (menu_open() && seconds_since(t2) < 10) sleep_ms(20);
    EXPECT_FALSE(menu_open()) << "the desktop menu stayed open after Escape";

    fake_click(dpy_, 1);
    fake_click(dpy_, 4);
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_space));
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_Escape));
    fake_motion(dpy_, 900, 700);
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.5, "keys, clicks and pointer motion"));
    expect_not_focused();
    expect_ends_by(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, WallpaperInput, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "sigterm" : "sigint"; });

// Covered whole by a window it draws nothing; uncovered, it shows the whole
// bowl again at once and moves on.
TEST_F(WallpaperX11, CoveredWholeAndUncoveredItShowsTheMovingBowlAgain)
{
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    const Window cover = make_window({0, 0, SCREEN_W, SCREEN_H}, "cover", 0x30a050);
    const auto screen = [&] { return grab(dpy_, root_); };
    {
        // The cover is what the screen shows.
        const auto t0 = Clock::now();
        std::optional<Image> shot;
        do {
            shot = screen();
            if (shot && shot->px[static_cast<size_t>(SCREEN_H / 2) * SCREEN_W + SCREEN_W / 2] == 0x30a050) break;
            sleep_ms(20);
        } while (seconds_since(t0) < 15);
        ASSERT_TRUE(shot);
        save_png(*shot, build_dir() + "/wallpaper_x11_covered.png");
    }
    expect_running_for(1.0, "it was covered");
    XUnmapWindow(dpy_, cover);
    XSync(dpy_, False);
    ASSERT_NO_FATAL_FAILURE(expect_plate_soon(screen, SCREEN_W, SCREEN_H, "wallpaper_x11_uncovered.png"));
    ASSERT_TRUE(saw_new_frames(dpy_, wall_, 3)) << "the wallpaper did not move again after it was uncovered";
}

// A second wallpaper on the same display ends at once with status 0 and a
// line that says one runs, and the first goes on moving.
TEST_F(WallpaperX11, ASecondOneEndsAtOnceWithALineAndTheFirstGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(start_wallpaper());
    char name[] = "/tmp/marivell-second-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_NE(fd, -1);
    Child second;
    ASSERT_TRUE(second.start({MARIVELL_BIN, "--wallpaper"},
                             environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11", "LANG=C.UTF-8"}),
                             fd));
    close(fd);
    const auto st = second.wait_exit(15);
    std::ifstream in(name);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    std::remove(name);
    ASSERT_TRUE(ran_clean(st)) << "the second wallpaper " << describe_status(st) << ": " << said;
    EXPECT_EQ(said, "a Marivell wallpaper is already running on " + server_->name() + "\n");
    ASSERT_TRUE(wallpaper_.running()) << "the first wallpaper ended";
    ASSERT_TRUE(saw_new_frames(dpy_, wall_, 3)) << "the first wallpaper stopped moving";
}

// Without a window manager nobody keeps it below or decides the focus: it
// starts beneath the windows already there and leaves their focus alone.
// The display is named with -display, as a session script may do.
TEST_F(WallpaperX11, WithoutAWindowManagerStartsBeneathAndTakesNoFocus)
{
    const Window a = make_window(WINDOW_A, "window A", 0x2040c0);
    XSetInputFocus(dpy_, a, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
    ASSERT_NO_FATAL_FAILURE(start_wallpaper(true));
    EXPECT_LT(stacking_place(dpy_, wall_), stacking_place(dpy_, a)) << "the wallpaper covers a window";
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    EXPECT_EQ(focus, a) << "the wallpaper moved the keyboard focus";

    // With no window manager to take them, the root window's button
    // presses are the test's to hear.
    x_error_code = 0;
    XSelectInput(dpy_, root_, ButtonPressMask);
    XSync(dpy_, False);
    ASSERT_EQ(x_error_code, 0);
    for (unsigned int button : {1u, 3u}) {
        fake_click(dpy_, button);
        const auto press = root_press(10);
        ASSERT_TRUE(press) << "button " << button << " on the wallpaper never reached the root window";
        EXPECT_EQ(press->button, button);
        EXPECT_EQ(press->subwindow, static_cast<Window>(None))
            << "the press went by way of window 0x" << std::hex << press->subwindow;
    }
    XGetInputFocus(dpy_, &focus, &revert);
    EXPECT_EQ(focus, a) << "a click on the wallpaper moved the keyboard focus";
    expect_ends_by(SIGTERM);
}

}  // namespace
