// SPDX-License-Identifier: MIT
// The saver as a screen-saver daemon runs it: in a window that the daemon
// made and owns, here a plain X window made by the test, which (like the
// daemon) takes the key and button presses on it for itself.

#include "x11_harness.h"

#include <sys/inotify.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace marivell_test;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;

std::string hex(Window w)
{
    std::ostringstream s;
    s << "0x" << std::hex << w;
    return s.str();
}

class Hosted : public XvfbSuite<SCREEN_W, SCREEN_H> {
protected:
    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << server_error_;
        dpy_ = server_->dpy();
        char name[] = "/tmp/marivell-hosted-err-XXXXXX";
        err_fd_ = mkstemp(name);
        ASSERT_NE(err_fd_, -1);
        err_path_ = name;
    }

    void TearDown() override
    {
        saver_.kill_now();
        for (Window w : windows_) XDestroyWindow(dpy_, w);
        XSync(dpy_, False);
        close(err_fd_);
        std::remove(err_path_.c_str());
    }

    // A black window as a daemon makes it: it takes key and button presses
    // for itself, and X lets only one client have the button presses.
    Window make_window(int x, int y, int w, int h)
    {
        XSetWindowAttributes at{};
        at.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
        at.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
        const Window win = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel | CWEventMask, &at);
        XMapWindow(dpy_, win);
        XSync(dpy_, False);
        windows_.push_back(win);
        return win;
    }

    void start_saver(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& program = MARIVELL_BIN)
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> full{"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11", "LANG=C.UTF-8"};
        full.insert(full.end(), env.begin(), env.end());
        ASSERT_TRUE(saver_.start(argv, environment_with(full), err_fd_));
    }

    std::string output() const
    {
        std::ifstream in(err_path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::optional<Image> shot_of(Window w) { return grab(dpy_, w); }

    void expect_plate_in(Window w, int width, int height, const std::string& png_name)
    {
        expect_plate_soon([&] { return shot_of(w); }, width, height, png_name);
        ASSERT_TRUE(saver_.running()) << "the saver " << describe_status(saver_.wait_exit(0)) << "\n" << output();
    }

    // Fails unless the saver, after `after`, draws on: `w` (a window, or the
    // root where the window is larger than the screen) shows new frames.
    void expect_drawing_on(Window w, const std::string& after)
    {
        ASSERT_TRUE(saw_new_frames(dpy_, w, FRAMES_AFTER_INPUT))
            << "no new frames after " << after << "; the saver " << describe_status(saver_.wait_exit(0)) << "\n"
            << output();
        ASSERT_TRUE(saver_.running()) << "the saver ended after " << after << ": "
                                      << describe_status(saver_.wait_exit(0)) << "\n"
                                      << output();
    }

    // Every property of `w`, by name, with its bytes.
    std::map<std::string, std::string> properties(Window w)
    {
        std::map<std::string, std::string> all;
        int n = 0;
        Atom* atoms = XListProperties(dpy_, w, &n);
        for (int i = 0; i < n; ++i) {
            char* name = XGetAtomName(dpy_, atoms[i]);
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            std::string bytes;
            if (XGetWindowProperty(dpy_, w, atoms[i], 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data) {
                bytes.assign(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : format / 8));
                XFree(data);
            }
            all[name ? name : "?"] = bytes;
            if (name) XFree(name);
        }
        if (atoms) XFree(atoms);
        return all;
    }

    void resize(Window w, int width, int height)
    {
        XResizeWindow(dpy_, w, width, height);
        XSync(dpy_, False);
    }

    // SIGTERM, the daemon's only way to stop a module, ends it by that signal.
    void expect_ends_by_sigterm()
    {
        ASSERT_EQ(kill(saver_.pid(), SIGTERM), 0);
        const auto st = saver_.wait_exit(5);
        EXPECT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGTERM)
            << "after SIGTERM the saver " << describe_status(st) << "\n"
            << output();
    }

    Display* dpy_ = nullptr;
    std::vector<Window> windows_;
    Child saver_;
    int err_fd_ = -1;
    std::string err_path_;
};

TEST_F(Hosted, DrawsIntoTheWindowAtEverySizeIgnoresInputAndEndsBySigterm)
{
    const Window win = make_window(100, 80, 640, 400);
    ASSERT_NO_FATAL_FAILURE(start_saver({"--root"}, {"XSCREENSAVER_WINDOW=" + hex(win)}));
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 640, 400, "hosted_640x400.png"));
    EXPECT_EQ(top_level_windows(dpy_), std::vector<Window>{win}) << "the saver opened a window of its own";

    // A new size is followed, whatever its shape.
    resize(win, 360, 560);
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 360, 560, "hosted_360x560.png"));

    // A move changes nothing but the place: the picture stays whole.
    XMoveWindow(dpy_, win, 400, 120);
    XSync(dpy_, False);
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 360, 560, "hosted_moved.png"));

    // The smallest and the largest windows are drawn without a stall or a
    // crash, and the saver comes back from them to an ordinary size. The
    // largest is seen where it covers the screen; a single pixel shows too
    // little to tell frames apart, and the next size shows it survived.
    resize(win, 1, 1);
    resize(win, 7680, 4320);
    // Its middle, where the fish swims, over the screen.
    XMoveWindow(dpy_, win, SCREEN_W / 2 - 7680 / 2, SCREEN_H / 2 - 4320 / 2);
    XSync(dpy_, False);
    ASSERT_NO_FATAL_FAILURE(expect_drawing_on(DefaultRootWindow(dpy_), "a resize to 7680x4320"));
    XMoveWindow(dpy_, win, 400, 120);
    resize(win, 1, 1);
    resize(win, 500, 300);
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 500, 300, "hosted_500x300.png"));

    // Input belongs to the host: keys, buttons and the pointer end nothing.
    fake_motion(dpy_, 400 + 250, 120 + 150);
    ASSERT_NO_FATAL_FAILURE(fake_key(dpy_, XK_space));
    fake_click(dpy_, 1);
    fake_click(dpy_, 3);
    fake_motion(dpy_, 20, 20);
    ASSERT_NO_FATAL_FAILURE(expect_drawing_on(win, "a key, clicks and pointer motion"));

    expect_ends_by_sigterm();
    EXPECT_EQ(output(), "");
}

// A size that comes back to itself within a frame still renews the
// window's pixels: the picture goes on being drawn.
TEST_F(Hosted, SameSizeBounceKeepsThePictureMoving)
{
    const Window win = make_window(100, 80, 640, 400);
    ASSERT_NO_FATAL_FAILURE(start_saver({"--root"}, {"XSCREENSAVER_WINDOW=" + hex(win)}));
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 640, 400, "hosted_before_bounce.png"));
    for (int bounce = 0; bounce < 3; ++bounce) {
        // Sent together, so that the saver reads both changes at once.
        XResizeWindow(dpy_, win, 320, 200);
        XResizeWindow(dpy_, win, 640, 400);
        XSync(dpy_, False);
        ASSERT_NO_FATAL_FAILURE(expect_drawing_on(win, "a size bounce 640x400 -> 320x200 -> 640x400"));
    }
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 640, 400, "hosted_after_bounce.png"));
    expect_ends_by_sigterm();
    EXPECT_EQ(output(), "");
}

// A copy of the program beside images of its own, in a folder of its own,
// so that the files this copy opens can be told from those that the
// reference captures open; inotify reports each open of the images.
class PrivateCopy {
public:
    PrivateCopy()
    {
        namespace fs = std::filesystem;
        char tmpl[] = "/tmp/marivell-hosted-copy-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir_ = tmpl;
        fs::copy_file(MARIVELL_BIN, dir_ + "/marivell");
        for (const char* name : {"plate.png", "fish.png"}) fs::copy_file(build_dir() + "/" + name, dir_ + "/" + name);
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Closes are watched too: the kernel merges an event into an equal
        // one still unread, so two opens need a close between them to count
        // as two.
        for (const char* name : {"plate.png", "fish.png"})
            names_[inotify_add_watch(watch_, (dir_ + "/" + name).c_str(), IN_OPEN | IN_CLOSE_NOWRITE)] = name;
    }
    ~PrivateCopy()
    {
        if (watch_ != -1) close(watch_);
        std::error_code ignore;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignore);
    }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

    bool ready() const { return watch_ != -1 && names_.size() == 2 && !names_.count(-1); }
    std::string program() const { return dir_ + "/marivell"; }

    // The opens of each image since the last call, by file name.
    std::map<std::string, int> opens()
    {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(watch_, buf, sizeof buf)) > 0)
            for (char* p = buf; p < buf + n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(p);
                if (ev->mask & IN_OPEN) ++opened_[names_[ev->wd]];
                p += sizeof(inotify_event) + ev->len;
            }
        return std::exchange(opened_, {});
    }

private:
    std::string dir_;
    int watch_ = -1;
    std::map<int, std::string> names_;
    std::map<std::string, int> opened_;
};

// A host resizes its window many times in a row, as a user dragging the
// preview larger does: the picture follows each size, and no resize reads
// an image file again.
TEST_F(Hosted, FollowsManyResizesInARowAndReadsTheImagesOnce)
{
    PrivateCopy copy;
    ASSERT_TRUE(copy.ready()) << "cannot set up a private copy of the program";
    // At the screen's corner, so that every size below stays on the screen
    // where it can be photographed.
    const Window win = make_window(0, 0, 640, 400);
    ASSERT_NO_FATAL_FAILURE(start_saver({"--window-id", hex(win)}, {}, copy.program()));
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 640, 400, "hosted_many_start.png"));
    const std::map<std::string, int> once{{"fish.png", 1}, {"plate.png", 1}};
    EXPECT_EQ(copy.opens(), once);

    // A burst of sizes with no wait between them ends at the last one.
    for (int i = 0; i < 24; ++i) resize(win, 320 + 40 * i, 200 + 25 * (i % 7));
    resize(win, 900, 560);
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 900, 560, "hosted_many_burst.png"));

    // Then each size in turn, smaller and larger, wide and tall.
    for (const auto& [w, h] : {std::pair{480, 270}, std::pair{1280, 800}, std::pair{300, 420}, std::pair{1024, 576},
                                std::pair{1200, 760}, std::pair{700, 440}}) {
        resize(win, w, h);
        ASSERT_NO_FATAL_FAILURE(expect_plate_in(
            win, w, h, "hosted_many_" + std::to_string(w) + "x" + std::to_string(h) + ".png"));
    }
    EXPECT_EQ(copy.opens(), (std::map<std::string, int>{})) << "a resize read an image file again";
    expect_ends_by_sigterm();
    EXPECT_EQ(output(), "");
}

// The host's window is the host's: the saver leaves its properties as it
// found them (SDL would mark it as a drop target, XdndAware).
TEST_F(Hosted, LeavesTheWindowsPropertiesAlone)
{
    const Window win = make_window(100, 80, 640, 400);
    XStoreName(dpy_, win, "host");
    XSync(dpy_, False);
    const auto before = properties(win);
    ASSERT_NO_FATAL_FAILURE(start_saver({"--root"}, {"XSCREENSAVER_WINDOW=" + hex(win)}));
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 640, 400, "hosted_properties.png"));
    const auto during = properties(win);
    expect_ends_by_sigterm();
    const auto after = properties(win);
    EXPECT_EQ(during.count("XdndAware"), 0u);
    EXPECT_EQ(during, before);
    EXPECT_EQ(after, before);
}

// A host that moves or resizes its window and then destroys it (a settings
// dialog's preview, moved and closed), with or without SIGTERM first: the
// saver ends as the host expects, quietly.
TEST_F(Hosted, ChangeThenDestroyEndsQuietly)
{
    for (const bool resize_first : {true, false}) {
        for (const bool sigterm_first : {false, true}) {
            for (int run = 0; run < 3; ++run) {
                const std::string what = std::string(resize_first ? "resize" : "move") + ", " +
                                         (sigterm_first ? "SIGTERM, " : "") + "destroy, run " + std::to_string(run);
                SCOPED_TRACE(what);
                ASSERT_EQ(ftruncate(err_fd_, 0), 0);
                ASSERT_EQ(lseek(err_fd_, 0, SEEK_SET), 0);
                const Window win = make_window(100, 80, 640, 400);
                ASSERT_NO_FATAL_FAILURE(start_saver({"--root"}, {"XSCREENSAVER_WINDOW=" + hex(win)}));
                ASSERT_NO_FATAL_FAILURE(expect_drawing_on(win, "the start"));
                if (resize_first)
                    XResizeWindow(dpy_, win, 480, 300);
                else
                    XMoveWindow(dpy_, win, 300, 200);
                XSync(dpy_, False);
                if (sigterm_first) ASSERT_EQ(kill(saver_.pid(), SIGTERM), 0);
                XDestroyWindow(dpy_, win);
                XSync(dpy_, False);
                windows_.clear();
                const auto st = saver_.wait_exit(10);
                if (sigterm_first)
                    EXPECT_TRUE(st && WIFSIGNALED(*st) && WTERMSIG(*st) == SIGTERM)
                        << "the saver " << describe_status(st) << "\n" << output();
                else
                    EXPECT_TRUE(ran_clean(st)) << "the saver " << describe_status(st) << "\n" << output();
                EXPECT_EQ(output(), "");
                saver_.kill_now();
            }
        }
    }
}

// A window destroyed while the saver is still starting, at any point of
// its start: either the saver finds no window (one line, status 1) or it
// ends quietly as it does for a window lost later. Never an X error.
TEST_F(Hosted, WindowDestroyedDuringStartUp)
{
    for (int delay_ms = 0; delay_ms < 200; delay_ms += 10) {
        SCOPED_TRACE("destroyed " + std::to_string(delay_ms) + " ms after the start");
        ASSERT_EQ(ftruncate(err_fd_, 0), 0);
        ASSERT_EQ(lseek(err_fd_, 0, SEEK_SET), 0);
        const Window win = make_window(100, 80, 640, 400);
        ASSERT_NO_FATAL_FAILURE(start_saver({"--root"}, {"XSCREENSAVER_WINDOW=" + hex(win)}));
        // The moment is the experiment's variable, not a wait for the saver.
        sleep_ms(delay_ms);
        XDestroyWindow(dpy_, win);
        XSync(dpy_, False);
        windows_.clear();
        const auto st = saver_.wait_exit(20);
        const std::string err = output();
        ASSERT_TRUE(st && WIFEXITED(*st)) << "the saver " << describe_status(st) << "\n" << err;
        if (WEXITSTATUS(*st) == 0) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(WEXITSTATUS(*st), 1);
            EXPECT_EQ(err, "there is no window " + hex(win) + " on the display\n");
        }
        saver_.kill_now();
    }
}

// A host that destroys its window before it stops the saver ends it
// quietly: no X error on the terminal, no failure status.
TEST_F(Hosted, EndsQuietlyWhenTheWindowIsDestroyed)
{
    const Window win = make_window(100, 80, 640, 400);
    ASSERT_NO_FATAL_FAILURE(start_saver({"--window-id", hex(win)}, {}));
    ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 640, 400, "hosted_before_destroy.png"));
    XDestroyWindow(dpy_, win);
    XSync(dpy_, False);
    windows_.clear();
    const auto st = saver_.wait_exit(10);
    EXPECT_TRUE(ran_clean(st)) << "after its window was destroyed the saver " << describe_status(st) << "\n"
                               << output();
    EXPECT_EQ(output(), "");
}

// How hosts name the window. "{win}" stands for the window that the saver
// must draw into, "{hex}" and "{dec}" for its id, "{other}" for a second
// window that must stay untouched.
struct IdCase {
    const char* name;
    std::vector<std::string> args;
    const char* variable;  // XSCREENSAVER_WINDOW, or null
    bool draws;            // else: one line on stderr, status 1
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class HostedIds : public Hosted, public ::testing::WithParamInterface<IdCase> {};

TEST_P(HostedIds, DrawIntoTheNamedWindowOrRefuse)
{
    const IdCase& c = GetParam();
    const Window win = make_window(40, 40, 400, 300);
    const Window other = make_window(600, 40, 400, 300);
    XSetWindowAttributes at{};
    const Window input_only = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 40, 400, 400, 300, 0, 0, InputOnly,
                                            CopyFromParent, 0, &at);
    XMapWindow(dpy_, input_only);
    XSync(dpy_, False);
    windows_.push_back(input_only);
    const auto fill = [&](std::string s) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{hex}", hex(win)},
                                        {"{dec}", std::to_string(win)},
                                        {"{other}", hex(other)},
                                        {"{input_only}", hex(input_only)}}) {
            for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
        }
        return s;
    };
    std::vector<std::string> args, env;
    for (const auto& a : c.args) args.push_back(fill(a));
    if (c.variable) env.push_back("XSCREENSAVER_WINDOW=" + fill(c.variable));
    ASSERT_NO_FATAL_FAILURE(start_saver(args, env));

    if (c.draws) {
        ASSERT_NO_FATAL_FAILURE(expect_plate_in(win, 400, 300, std::string("hosted_id_") + c.name + ".png"));
        const auto untouched = shot_of(other);
        ASSERT_TRUE(untouched);
        EXPECT_FALSE(has_contrast(*untouched)) << "the saver drew into the other window too";
        expect_ends_by_sigterm();
    } else {
        const auto st = saver_.wait_exit(10);
        EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 1) << "the saver " << describe_status(st);
        const std::string err = output();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("BadWindow"), std::string::npos) << err;
        EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
        for (Window w : {win, other}) {
            const auto shot = shot_of(w);
            ASSERT_TRUE(shot);
            EXPECT_FALSE(has_contrast(*shot)) << "a refused id still drew into a window";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HostedIds,
    ::testing::Values(IdCase{"variable_hex", {"--root"}, "{hex}", true},
                      IdCase{"variable_decimal", {"-root"}, "{dec}", true},
                      IdCase{"flag_hex", {"--window-id", "{hex}"}, nullptr, true},
                      IdCase{"flag_decimal_one_dash", {"-window-id", "{dec}"}, nullptr, true},
                      IdCase{"flag_over_variable", {"--root", "--window-id", "{hex}"}, "{other}", true},
                      IdCase{"flag_malformed", {"--window-id", "{hex}z"}, nullptr, false},
                      IdCase{"flag_without_id", {"--window-id"}, "{hex}", false},
                      IdCase{"variable_malformed", {"--root"}, "window", false},
                      IdCase{"no_such_window", {"--window-id", "0x7ffffff"}, nullptr, false},
                      IdCase{"variable_no_such_window", {"--root"}, "123456789", false},
                      IdCase{"input_only_window", {"--window-id", "{input_only}"}, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
