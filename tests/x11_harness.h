// SPDX-License-Identifier: MIT
// What the tests of the saver under a real X server share: child processes
// that never outlive a test, an X server of the test's own, screenshots, and
// the capture run as the reference picture.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace marivell_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* const TITLE = "Marivell \u2014 Quenlow";

inline void sleep_ms(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------- processes

// A child process; killed and reaped when it goes out of scope unless it has
// already been reaped.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill_now(); }

    // Runs the next start() as another user (a compositor that refuses
    // root, and its clients).
    void as_user(uid_t uid, gid_t gid)
    {
        uid_ = uid;
        gid_ = gid;
    }

    // The next start() reads its standard input from `fd`.
    void stdin_from(int fd) { in_fd_ = fd; }

    // Starts `argv` with exactly the environment `env`. stdout/stderr go to
    // `out_fd` if it is not -1; `keep_fd` stays open in the child.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd = -1,
               int keep_fd = -1)
    {
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const std::string path = argv[0].find('/') == std::string::npos ? "/usr/bin/" + argv[0] : argv[0];
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (uid_ && (setgroups(1, &gid_) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(127);
            // Set after the change of user, which would clear it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
            if (getppid() != parent) _exit(127);
            if (in_fd_ != -1) dup2(in_fd_, 0);
            // A shell that started the tests in the background left these
            // ignored; a program under test gets them as from a terminal.
            signal(SIGINT, SIG_DFL);
            signal(SIGQUIT, SIG_DFL);
            if (out_fd != -1) {
                dup2(out_fd, 1);
                dup2(out_fd, 2);
            }
            if (keep_fd != -1) fcntl(keep_fd, F_SETFD, 0);
            execve(path.c_str(), args.data(), envp.data());
            _exit(127);
        }
        return true;
    }

    pid_t pid() const { return pid_; }

    // True while the child has not exited.
    bool running()
    {
        if (pid_ <= 0) return false;
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = st;
            pid_ = -1;
            return false;
        }
        return r == 0;
    }

    // Waits up to `timeout` seconds for the child to exit; its raw wait
    // status, or nothing if it is still running.
    std::optional<int> wait_exit(double timeout)
    {
        const auto t0 = Clock::now();
        while (running()) {
            if (seconds_since(t0) > timeout) return std::nullopt;
            sleep_ms(10);
        }
        return status_;
    }

    void kill_now()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            if (waitpid(pid_, &st, 0) == pid_) status_ = st;
            pid_ = -1;
        }
    }

    void terminate()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!wait_exit(5)) kill_now();
        }
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int in_fd_ = -1;
};

// The current environment without the variables the tests set themselves
// (display, SDL and locale).
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("SDL_", 0) == 0 || v.rfind("LANG", 0) == 0 ||
            v.rfind("LC_", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

inline std::string describe_status(const std::optional<int>& st)
{
    if (!st) return "is still running";
    if (WIFEXITED(*st)) return "exited with status " + std::to_string(WEXITSTATUS(*st));
    if (WIFSIGNALED(*st)) return "killed by signal " + std::to_string(WTERMSIG(*st));
    return "wait status " + std::to_string(*st);
}

inline std::string build_dir()
{
    const std::string bin = MARIVELL_BIN;
    return bin.substr(0, bin.find_last_of('/'));
}

// ---------------------------------------------------------------- images

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0x00RRGGBB
    std::uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

inline int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xff); }

inline int channel_diff(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int s : {0, 8, 16}) d = std::max(d, std::abs(channel(a, s) - channel(b, s)));
    return d;
}

// True when the picture holds at least two clearly different colours.
inline bool has_contrast(const Image& img)
{
    if (img.px.empty()) return false;
    for (std::uint32_t p : img.px)
        if (channel_diff(p, img.px[0]) > 32) return true;
    return false;
}

inline std::optional<Image> load_png(const std::string& path)
{
    SDL_Surface* raw = IMG_Load(path.c_str());
    if (!raw) return std::nullopt;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(raw);
    if (!s) return std::nullopt;
    Image img;
    img.w = s->w;
    img.h = s->h;
    img.px.resize(static_cast<size_t>(img.w) * img.h);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            img.px[static_cast<size_t>(y) * img.w + x] =
                reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(s->pixels) + y * s->pitch)[x] &
                0xffffff;
    SDL_FreeSurface(s);
    return img;
}

inline bool save_png(const Image& img, const std::string& path)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(const_cast<std::uint32_t*>(img.px.data()), img.w, img.h, 32, img.w * 4,
                                              0xff0000, 0x00ff00, 0x0000ff, 0);
    if (!s) return false;
    const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

struct Rect {
    int x, y, w, h;
};

// Parts of the picture where only the plate shows at every moment of the
// fish's lap: the band above the bubbles, the table below the bowl and, on
// outputs wide enough to show the bowl whole, the strips beside it; as
// fractions of the output so any size can use them. (On narrower outputs
// the crop closes in on the bowl and the fish swims out at the sides.)
inline std::vector<Rect> plate_only_regions(int w, int h)
{
    const int side = w * 16 / 100, top = h * 12 / 100, bottom = h * 10 / 100;
    std::vector<Rect> regions{
        {0, 0, w, top},                  // top band
        {0, h - bottom, w, bottom},      // bottom band
    };
    if (w * 5 >= h * 6) {
        regions.push_back({0, 0, side, h});         // left strip
        regions.push_back({w - side, 0, side, h});  // right strip
    }
    return regions;
}

// The largest per-channel difference between two pictures inside `regions`,
// with where it was found.
struct Worst {
    int diff = 0, x = -1, y = -1;
};
inline Worst compare(const Image& a, const Image& b, const std::vector<Rect>& regions)
{
    Worst w;
    for (const Rect& r : regions)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                const int d = channel_diff(a.at(x, y), b.at(x, y));
                if (d > w.diff) w = {d, x, y};
            }
    return w;
}

// ---------------------------------------------------------------- X server

inline int x_error_code = 0;
inline int note_x_error(Display*, XErrorEvent* e)
{
    x_error_code = e->error_code;
    return 0;
}

// An X server of the test's own, on a display number it picks itself.
class XServer {
public:
    ~XServer() { stop(); }

    // A virtual frame buffer with one screen of w x h.
    bool start_xvfb(int w, int h, std::string& why)
    {
        return start({"Xvfb", "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24", "-nolisten", "tcp"},
                     why);
    }

    // Any X server that takes -displayfd: `command` without that flag.
    bool start(std::vector<std::string> command, std::string& why)
    {
        const std::string program = command[0];
        int fds[2];
        if (pipe(fds) != 0) return why = "pipe failed", false;
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        command.insert(command.begin() + 1, {"-displayfd", std::to_string(fds[1])});
        const bool started = proc_.start(command, environment_with({}), devnull, fds[1]);
        close(fds[1]);
        if (devnull != -1) close(devnull);
        if (!started) {
            close(fds[0]);
            return why = "cannot fork " + program, false;
        }
        std::string number;
        const auto t0 = Clock::now();
        while (number.find('\n') == std::string::npos && seconds_since(t0) < 10) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) return why = program + " did not report a display", false;
        name_ = ":" + number.substr(0, number.find('\n'));
        while (!(dpy_ = XOpenDisplay(name_.c_str())) && seconds_since(t0) < 10) sleep_ms(50);
        if (!dpy_) return why = "cannot connect to " + program + " on " + name_, false;
        XSetErrorHandler(note_x_error);
        int ev, err, major, minor;
        if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) return why = program + " lacks XTest", false;
        return true;
    }

    void stop()
    {
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        proc_.terminate();
    }

    Display* dpy() const { return dpy_; }
    const std::string& name() const { return name_; }

private:
    Child proc_;
    Display* dpy_ = nullptr;
    std::string name_;
};

// A test suite sharing one Xvfb of W x H: started before its first test,
// stopped after its last. A server that would not start fails every test
// with the reason.
template <int W, int H>
class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new XServer;
        if (!server_->start_xvfb(W, H, server_error_)) {
            delete server_;
            server_ = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    static inline XServer* server_ = nullptr;
    static inline std::string server_error_;
};

// A text property of a window as stored: its bytes and their declared type.
struct TextProp {
    bool present = false;
    Atom type = None;
    std::string bytes;
};

inline TextProp read_text(Display* dpy, Window w, const char* name)
{
    TextProp p;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    x_error_code = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        !x_error_code && data) {
        if (type != None && format == 8) {
            p.present = true;
            p.type = type;
            p.bytes.assign(reinterpret_cast<char*>(data), n);
        }
        XFree(data);
    }
    return p;
}

// The title's bytes, whatever property and type hold them; enough to tell
// the saver's window from any other.
inline std::string raw_title(Display* dpy, Window w)
{
    const TextProp net = read_text(dpy, w, "_NET_WM_NAME");
    return net.present ? net.bytes : read_text(dpy, w, "WM_NAME").bytes;
}

// The caption as a window manager shows it: _NET_WM_NAME (UTF-8) when the
// window has it, else WM_NAME decoded by its declared type (STRING is
// Latin-1). Returned in UTF-8.
inline std::string caption(Display* dpy, Window w)
{
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const TextProp net = read_text(dpy, w, "_NET_WM_NAME");
    if (net.present && net.type == utf8) return net.bytes;
    const TextProp name = read_text(dpy, w, "WM_NAME");
    if (!name.present) return "<no title>";
    if (name.type == utf8) return name.bytes;
    if (name.type == XA_STRING) {
        std::string out;
        for (unsigned char c : name.bytes) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += static_cast<char>(0xc0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        return out;
    }
    std::vector<unsigned char> buf(name.bytes.begin(), name.bytes.end());
    XTextProperty tp{buf.data(), name.type, 8, buf.size()};
    char** list = nullptr;
    int count = 0;
    std::string out = "<undecodable WM_NAME>";
    if (Xutf8TextPropertyToTextList(dpy, &tp, &list, &count) == Success && count > 0) out = list[0];
    if (list) XFreeStringList(list);
    return out;
}

// A mapped top-level window titled `title`, waiting up to `timeout` seconds
// and looking every `every_ms` milliseconds.
inline std::optional<Window> find_window(Display* dpy, const std::string& title, double timeout, int every_ms = 20)
{
    const auto t0 = Clock::now();
    do {
        Window root_ret, parent, *kids = nullptr;
        unsigned int n = 0;
        std::optional<Window> found;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &kids, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                XWindowAttributes a;
                x_error_code = 0;
                if (XGetWindowAttributes(dpy, kids[i], &a) && !x_error_code && a.map_state == IsViewable &&
                    raw_title(dpy, kids[i]) == title)
                    found = kids[i];
            }
            if (kids) XFree(kids);
        }
        if (found) return found;
        sleep_ms(every_ms);
    } while (seconds_since(t0) < timeout);
    return std::nullopt;
}

inline std::optional<Image> grab(Display* dpy, Window w)
{
    XWindowAttributes a;
    x_error_code = 0;
    if (!XGetWindowAttributes(dpy, w, &a) || x_error_code || a.map_state != IsViewable) return std::nullopt;
    XImage* xi = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    XSync(dpy, False);
    if (!xi || x_error_code) {
        if (xi) XDestroyImage(xi);
        return std::nullopt;
    }
    Image img;
    img.w = a.width;
    img.h = a.height;
    img.px.resize(static_cast<size_t>(img.w) * img.h);
    const auto shift_of = [](unsigned long mask) { return mask ? __builtin_ctzl(mask) : 0; };
    const int rs = shift_of(xi->red_mask), gs = shift_of(xi->green_mask), bs = shift_of(xi->blue_mask);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            img.px[static_cast<size_t>(y) * img.w + x] = static_cast<std::uint32_t>(
                (((p & xi->red_mask) >> rs) << 16) | (((p & xi->green_mask) >> gs) << 8) | ((p & xi->blue_mask) >> bs));
        }
    XDestroyImage(xi);
    return img;
}

// Waits until the picture in `w` has changed `changes` times from the one
// seen when called, each change a frame shown after the one before; false
// if the window goes, or `timeout` seconds pass, first. The program reads
// its input once per frame, after the previous frame was shown, so input
// sent before this call has been read by the time of the second change,
// and the third shows that the program went on drawing after reading it.
inline bool saw_new_frames(Display* dpy, Window w, int changes, double timeout = 30)
{
    std::optional<Image> last = grab(dpy, w);
    if (!last) return false;
    const auto t0 = Clock::now();
    for (int seen = 0; seen < changes;) {
        if (seconds_since(t0) > timeout) return false;
        std::optional<Image> now = grab(dpy, w);
        if (!now) return false;
        if (now->w != last->w || now->h != last->h || now->px != last->px) {
            ++seen;
            last = std::move(now);
        }
    }
    return true;
}

// Input sent before this is read and ended nothing: the program has drawn
// on after reading it.
constexpr int FRAMES_AFTER_INPUT = 3;

// ---------------------------------------------------------------- input

// Real input through XTest, as a user's devices would give it.
inline void fake_motion(Display* dpy, int x, int y)
{
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
    XSync(dpy, False);
}

inline void fake_key(Display* dpy, KeySym sym)
{
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    ASSERT_NE(code, 0) << "no keycode for keysym " << sym;
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
}

inline void fake_click(Display* dpy, unsigned int button)
{
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XSync(dpy, False);
}

// The mapped top-level windows, bottom to top.
inline std::vector<Window> top_level_windows(Display* dpy)
{
    std::vector<Window> shown;
    Window root_ret, parent, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            x_error_code = 0;
            if (XGetWindowAttributes(dpy, kids[i], &a) && !x_error_code && a.map_state == IsViewable)
                shown.push_back(kids[i]);
        }
        if (kids) XFree(kids);
    }
    return shown;
}

// Runs `argv` to its end with the environment `env`; its raw wait status.
inline std::optional<int> run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     double timeout = 60)
{
    Child c;
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::optional<int> st;
    if (c.start(argv, env, devnull)) st = c.wait_exit(timeout);
    if (devnull != -1) close(devnull);
    return st;
}

inline bool ran_clean(const std::optional<int>& st) { return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0; }

inline Image crop(const Image& img, const Rect& r)
{
    Image out;
    out.w = r.w;
    out.h = r.h;
    out.px.resize(static_cast<size_t>(r.w) * r.h);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) out.px[static_cast<size_t>(y) * r.w + x] = img.at(r.x + x, r.y + y);
    return out;
}

// ---------------------------------------------------------------- Xorg

// Two outputs of the dummy driver and the modes they are given; timings
// from `cvt` for 60 Hz.
inline const char* const LEFT = "DUMMY0";
inline const char* const RIGHT = "DUMMY1";
inline const std::vector<std::vector<std::string>> MODES = {
    {"1920x1080_60.00", "173.00", "1920", "2048", "2248", "2576", "1080", "1083", "1088", "1120", "-hsync", "+vsync"},
    {"1280x1024_60.00", "109.00", "1280", "1368", "1496", "1712", "1024", "1027", "1034", "1063", "-hsync", "+vsync"},
};

inline const char* const XORG_CONF = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 1080
  EndSubSection
EndSection
)";

// An Xorg server of the test's own with the dummy video driver, its two
// outputs LEFT and RIGHT taught both MODES. Xorg needs root to start.
struct DummyXorg {
    // Two monitors of different sizes side by side.
    static inline const std::vector<std::string> SIDE_BY_SIDE = {
        "--output", LEFT, "--mode", "1920x1080_60.00", "--pos", "0x0",
        "--output", RIGHT, "--mode", "1280x1024_60.00", "--right-of", LEFT};

    XServer server;
    std::string dir;

    ~DummyXorg()
    {
        server.stop();
        if (dir.empty()) return;
        for (const char* f : {"/xorg.conf", "/xorg.log", "/xorg.log.old"}) std::remove((dir + f).c_str());
        rmdir(dir.c_str());
    }

    bool start(std::string& why)
    {
        if (getuid() != 0) return why = "Xorg needs root to start here", false;
        char tmpl[] = "/tmp/marivell-xorg-XXXXXX";
        if (!mkdtemp(tmpl)) return why = "mkdtemp failed", false;
        dir = tmpl;
        std::ofstream(dir + "/xorg.conf") << XORG_CONF;
        if (!server.start({"Xorg", "-config", dir + "/xorg.conf", "-logfile", dir + "/xorg.log", "-noreset",
                           "-nolisten", "tcp", "-ac"},
                          why))
            return why += "; see " + dir + "/xorg.log", false;
        for (const auto& mode : MODES) {
            std::vector<std::string> add{"--newmode"};
            add.insert(add.end(), mode.begin(), mode.end());
            if (!xrandr(add, why)) return false;
            for (const char* out : {LEFT, RIGHT})
                if (!xrandr({"--addmode", out, mode[0]}, why)) return false;
        }
        return true;
    }

    bool xrandr(const std::vector<std::string>& args, std::string& why)
    {
        std::vector<std::string> argv{"xrandr"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto st = run_to_end(argv, environment_with({"DISPLAY=" + server.name()}), 30);
        if (ran_clean(st)) return true;
        why.clear();
        for (const auto& a : argv) why += a + " ";
        why += describe_status(st);
        return false;
    }

    // Sets the outputs up as `args` say, then queries them once as a
    // desktop's settings tool does: SDL only sees the second output after
    // such a fresh probe.
    bool arrange(const std::vector<std::string>& args, std::string& why) { return xrandr(args, why) && xrandr({}, why); }
};

// ---------------------------------------------------------------- reference

// The capture run's picture at 2 s for a w x h output: the scene exactly as
// the program draws it, without a display.
inline std::optional<Image> reference_frame(int w, int h)
{
    char tmpl[] = "/tmp/marivell-x11-ref-XXXXXX";
    if (!mkdtemp(tmpl)) return std::nullopt;
    const std::string dir = tmpl;
    Child cap;
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::optional<Image> img;
    if (cap.start({MARIVELL_BIN, "--capture", dir, std::to_string(w) + "x" + std::to_string(h), "2.1"},
                  environment_with({"SDL_VIDEODRIVER=dummy"}), devnull)) {
        const auto st = cap.wait_exit(60);
        if (st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0) img = load_png(dir + "/frame_2s.png");
    }
    if (devnull != -1) close(devnull);
    std::remove((dir + "/frame_2s.png").c_str());
    rmdir(dir.c_str());
    return img;
}

// A screenshot of the saver against the capture reference of the same size
// (made here unless given), in the parts that only the plate covers; the
// screenshot is kept in the build folder for a person to look at.
inline void expect_framed_plate(const Image& shot, const std::string& png_name, std::optional<Image> ref = std::nullopt)
{
    const std::string path = build_dir() + "/" + png_name;
    EXPECT_TRUE(save_png(shot, path)) << "cannot save " << path << ": " << IMG_GetError();
    ASSERT_TRUE(has_contrast(shot)) << "the picture is a single colour; see " << path;
    if (!ref) ref = reference_frame(shot.w, shot.h);
    ASSERT_TRUE(ref) << "the capture run gave no reference picture at " << shot.w << "x" << shot.h;
    ASSERT_EQ(ref->w, shot.w);
    ASSERT_EQ(ref->h, shot.h);
    const Worst w = compare(shot, *ref, plate_only_regions(shot.w, shot.h));
    EXPECT_LE(w.diff, 3) << "the picture differs from the framed plate by " << w.diff << " at (" << w.x << ", " << w.y
                         << "); see " << path;
}

// Waits until `shoot` gives a picture of w x h showing the framed plate,
// then checks the last picture taken.
template <class Shoot>
void expect_plate_soon(Shoot shoot, int w, int h, const std::string& png_name, double timeout = 15)
{
    const auto ref = reference_frame(w, h);
    ASSERT_TRUE(ref) << "the capture run gave no reference picture at " << w << "x" << h;
    std::optional<Image> shot;
    const auto t0 = Clock::now();
    do {
        shot = shoot();
        if (shot && shot->w == w && shot->h == h && compare(*shot, *ref, plate_only_regions(w, h)).diff <= 3) break;
        sleep_ms(50);
    } while (seconds_since(t0) < timeout);
    ASSERT_TRUE(shot) << "no picture could be taken";
    ASSERT_EQ(shot->w, w);
    ASSERT_EQ(shot->h, h);
    expect_framed_plate(*shot, png_name, ref);
}

}  // namespace marivell_test
