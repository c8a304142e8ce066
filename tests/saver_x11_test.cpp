// The saver as a user meets it: a real X server (a private Xvfb), the real
// program as a child process, real input sent through XTest.
//
// Every child is reaped: a test that fails part-way kills what it started.

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <fcntl.h>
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int SCREEN_W = 1600, SCREEN_H = 1000;
constexpr int WIN_X = 60, WIN_Y = 40, WIN_W = 1100, WIN_H = 640;
const char* const TITLE = "Marivell \u2014 Quenlow";

void sleep_ms(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---------------------------------------------------------------- processes

// A child process; killed and reaped when it goes out of scope unless it has
// already been reaped.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { kill_now(); }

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
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
            if (getppid() != parent) _exit(127);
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
};

// The current environment without the variables the tests set themselves
// (display, SDL and locale).
std::vector<std::string> environment_with(const std::vector<std::string>& extra)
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

std::string describe_status(const std::optional<int>& st)
{
    if (!st) return "is still running";
    if (WIFEXITED(*st)) return "exited with status " + std::to_string(WEXITSTATUS(*st));
    if (WIFSIGNALED(*st)) return "killed by signal " + std::to_string(WTERMSIG(*st));
    return "wait status " + std::to_string(*st);
}

std::string build_dir()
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

int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xff); }

int channel_diff(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int s : {0, 8, 16}) d = std::max(d, std::abs(channel(a, s) - channel(b, s)));
    return d;
}

// True when the picture holds at least two clearly different colours.
bool has_contrast(const Image& img)
{
    if (img.px.empty()) return false;
    for (std::uint32_t p : img.px)
        if (channel_diff(p, img.px[0]) > 32) return true;
    return false;
}

std::optional<Image> load_png(const std::string& path)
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

bool save_png(const Image& img, const std::string& path)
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
// fish's lap: the side strips outside the bowl and the band above the
// bubbles, as fractions of the output so any size can use them.
std::vector<Rect> plate_only_regions(int w, int h)
{
    const int side = w * 16 / 100, top = h * 12 / 100;
    return {
        {0, 0, w, top},                          // top band
        {0, 0, side, h},                         // left strip
        {w - side, 0, side, h},                  // right strip
        {0, h - 100, 150, 100},                  // bottom-left corner
        {w - 150, h - 100, 150, 100},            // bottom-right corner
    };
}

// The largest per-channel difference between two pictures inside `regions`,
// with where it was found.
struct Worst {
    int diff = 0, x = -1, y = -1;
};
Worst compare(const Image& a, const Image& b, const std::vector<Rect>& regions)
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

int x_error_code = 0;
int note_x_error(Display*, XErrorEvent* e)
{
    x_error_code = e->error_code;
    return 0;
}

class XServer {
public:
    ~XServer() { stop(); }

    bool start(std::string& why)
    {
        int fds[2];
        if (pipe(fds) != 0) return why = "pipe failed", false;
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        const bool started = proc_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                          std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24",
                                          "-nolisten", "tcp"},
                                         environment_with({}), devnull, fds[1]);
        close(fds[1]);
        if (devnull != -1) close(devnull);
        if (!started) {
            close(fds[0]);
            return why = "cannot fork Xvfb", false;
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
        if (number.find('\n') == std::string::npos) return why = "Xvfb did not report a display", false;
        name_ = ":" + number.substr(0, number.find('\n'));
        while (!(dpy_ = XOpenDisplay(name_.c_str())) && seconds_since(t0) < 10) sleep_ms(50);
        if (!dpy_) return why = "cannot connect to Xvfb on " + name_, false;
        XSetErrorHandler(note_x_error);
        int ev, err, major, minor;
        if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) return why = "Xvfb lacks XTest", false;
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

// A text property of a window as stored: its bytes and their declared type.
struct TextProp {
    bool present = false;
    Atom type = None;
    std::string bytes;
};

TextProp read_text(Display* dpy, Window w, const char* name)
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
std::string raw_title(Display* dpy, Window w)
{
    const TextProp net = read_text(dpy, w, "_NET_WM_NAME");
    return net.present ? net.bytes : read_text(dpy, w, "WM_NAME").bytes;
}

// The caption as a window manager shows it: _NET_WM_NAME (UTF-8) when the
// window has it, else WM_NAME decoded by its declared type (STRING is
// Latin-1). Returned in UTF-8.
std::string caption(Display* dpy, Window w)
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

// A mapped top-level window titled `title`, waiting up to `timeout` seconds.
std::optional<Window> find_window(Display* dpy, const std::string& title, double timeout)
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
        sleep_ms(20);
    } while (seconds_since(t0) < timeout);
    return std::nullopt;
}

std::optional<Image> grab(Display* dpy, Window w)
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

// ---------------------------------------------------------------- fixture

class SaverX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new XServer;
        if (!server_->start(server_error_)) {
            delete server_;
            server_ = nullptr;
        }
    }

    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << server_error_;
        dpy_ = server_->dpy();
        // Every run starts with the pointer in the middle of where the window
        // will be, so the window maps under it, as it would on a desktop.
        move_pointer(WIN_X + WIN_W / 2, WIN_Y + WIN_H / 2);
    }

    void move_pointer(int x, int y)
    {
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
        XSync(dpy_, False);
    }

    void press_key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        ASSERT_NE(code, 0) << "no keycode for keysym " << sym;
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XSync(dpy_, False);
    }

    void press_button(unsigned int button)
    {
        XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
        XSync(dpy_, False);
    }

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

    // Starts the saver with `args` and waits until its window is up and shows
    // a drawn frame. Sets win_ and shown_at_ (our clock when the first drawn
    // frame was seen).
    void start_saver(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MARIVELL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        // As on a desktop: the X driver, a UTF-8 locale.
        ASSERT_TRUE(saver_.start(
            argv, environment_with({"DISPLAY=" + server_->name(), "SDL_VIDEODRIVER=x11", "LANG=C.UTF-8"})));
        const auto found = find_window(dpy_, TITLE, 10);
        ASSERT_TRUE(found) << "no mapped window titled \"" << TITLE << "\" within 10 s; the saver "
                           << describe_status(saver_.wait_exit(0));
        win_ = *found;
        const auto t0 = Clock::now();
        while (seconds_since(t0) < 10) {
            auto img = grab(dpy_, win_);
            if (img && has_contrast(*img)) {
                shown_at_ = Clock::now();
                return;
            }
            sleep_ms(10);
        }
        FAIL() << "the window never showed a drawn frame; the saver " << describe_status(saver_.wait_exit(0));
    }

    // Fails unless the saver is still running after `seconds`.
    void expect_running_for(double seconds, const std::string& after)
    {
        const auto t0 = Clock::now();
        while (seconds_since(t0) < seconds) {
            ASSERT_TRUE(saver_.running()) << "the saver ended after " << after << ": "
                                          << describe_status(saver_.wait_exit(0));
            sleep_ms(20);
        }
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

    // The capture run's picture at 2 s for a w×h output: the scene exactly as
    // the program draws it, without a display.
    static std::optional<Image> reference_frame(int w, int h)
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

    // The saver's window against the capture reference of the same size, in
    // the parts that only the plate covers; the screenshot is kept for a
    // person to look at.
    void expect_framed_plate(const Image& shot, const std::string& png_name)
    {
        const std::string path = build_dir() + "/" + png_name;
        EXPECT_TRUE(save_png(shot, path)) << "cannot save " << path << ": " << IMG_GetError();
        ASSERT_TRUE(has_contrast(shot)) << "the window is a single colour; see " << path;
        const auto ref = reference_frame(shot.w, shot.h);
        ASSERT_TRUE(ref) << "the capture run gave no reference picture at " << shot.w << "x" << shot.h;
        ASSERT_EQ(ref->w, shot.w);
        ASSERT_EQ(ref->h, shot.h);
        const Worst w = compare(shot, *ref, plate_only_regions(shot.w, shot.h));
        EXPECT_LE(w.diff, 3) << "the window differs from the framed plate by " << w.diff << " at (" << w.x << ", "
                             << w.y << "); see " << path;
    }

    static XServer* server_;
    static std::string server_error_;
    Display* dpy_ = nullptr;
    Child saver_;
    Window win_ = 0;
    Clock::time_point shown_at_;
};

XServer* SaverX11::server_ = nullptr;
std::string SaverX11::server_error_;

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

    // Let it run a little, so the picture is a frame from the loop proper.
    sleep_ms(500);
    const auto shot = grab(dpy_, win_);
    ASSERT_TRUE(shot);
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_x11_windowed.png"));

    // The scene is animated: the fish and the bubbles move between frames.
    sleep_ms(500);
    const auto later = grab(dpy_, win_);
    ASSERT_TRUE(later);
    EXPECT_GT(compare(*shot, *later, {{0, 0, WIN_W, WIN_H}}).diff, 32) << "the picture did not change in 0.5 s";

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
    move_pointer(x + WIN_W / 2, y + WIN_H / 2);  // within the grace: ignored
    sleep_ms(100);
    XFixesCursorImage* cursor = XFixesGetCursorImage(dpy_);
    ASSERT_NE(cursor, nullptr);
    int visible = 0;
    for (int i = 0; i < cursor->width * cursor->height; ++i) visible += (cursor->pixels[i] >> 24) != 0;
    XFree(cursor);
    EXPECT_EQ(visible, 0) << "the pointer shows over the saver";
    press_key(XK_space);
    expect_clean_exit("a key press");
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

    sleep_ms(500);
    const auto shot = grab(dpy_, win_);
    ASSERT_TRUE(shot);
    ASSERT_NO_FATAL_FAILURE(expect_framed_plate(*shot, "saver_x11_fullscreen.png"));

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

// The pointer starts inside the window. It moves once early in the grace (to
// A), then once well after the grace to B, 200 px away from A: had A been
// taken as the anchor, B would end the saver, so it staying up shows both that
// motion in the grace is ignored and that B, however far, only anchors. Then
// the case's moves relative to B, with the saver up after each tolerated one
// and gone after the ending one.
TEST_P(SaverMotion, FollowsTheAnchorRules)
{
    const MotionCase& c = GetParam();
    const int cx = WIN_X + WIN_W / 2, cy = WIN_Y + WIN_H / 2;
    const int ax = cx + 60, ay = cy + 40;    // the move in the grace
    const int bx = cx - 140, by = cy - 140;  // the anchor

    // The move in the grace has to reach the program well before 0.6 s of its
    // clock; on a starved machine our own timing can slip, and then the run
    // proves nothing and is repeated.
    bool in_time = false;
    for (int attempt = 0; attempt < 3 && !in_time; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(start_saver({"--windowed"}));
        sleep_ms(150);
        move_pointer(ax, ay);
        in_time = seconds_since(shown_at_) < 0.3;
        if (!in_time) saver_.kill_now();
    }
    ASSERT_TRUE(in_time) << "could not move the pointer within 0.3 s of the first frame in three runs";

    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "a motion in the grace"));
    while (seconds_since(shown_at_) < 1.5) sleep_ms(10);
    move_pointer(bx, by);
    ASSERT_NO_FATAL_FAILURE(expect_running_for(1.0, "the first motion after the grace, 200 px from the last"));
    for (const Offset& o : c.tolerated) {
        move_pointer(bx + o.dx, by + o.dy);
        ASSERT_NO_FATAL_FAILURE(expect_running_for(
            1.0, "a move of (" + std::to_string(o.dx) + ", " + std::to_string(o.dy) + ") from the anchor"));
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
