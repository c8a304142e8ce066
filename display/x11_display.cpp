// SPDX-License-Identifier: MIT
// The X11 backend, through SDL. SDL also serves the drivers that the
// environment names on purpose (its headless "dummy" one, say).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/backends.h"
#include "display/x11_screen_power.h"
#include "surface/pages.h"

namespace marivell {

namespace {

// The longest a display waits with nothing to draw, so that the run still
// looks at its signals now and then.
constexpr std::uint32_t IDLE_WAIT_MS = 250;

// SDL's video subsystem, up for the lifetime of this object.
class Video {
public:
    // SIGINT and SIGTERM are left to the program, which has its own ways
    // with them in each mode, instead of SDL turning them into quit events.
    // `beneath` asks nothing of a compositing manager for the windows: a
    // wallpaper is drawn beneath other windows, which SDL's default request
    // to bypass the compositor would disturb.
    explicit Video(bool beneath)
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (beneath) SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Let the display blank and power down on its own schedule: SDL would
        // otherwise inhibit the desktop's screen saver while a window is open.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            const char* driver = SDL_getenv("SDL_VIDEODRIVER");
            const char* x_display = SDL_getenv("DISPLAY");
            if (driver && std::string(driver) == "x11" && x_display)
                throw DisplayError(std::string("cannot open the X display ") + x_display);
            throw DisplayError(std::string("cannot start SDL video: ") + SDL_GetError());
        }
        // On X11, hand frames to the server through shared memory. Otherwise SDL
        // presents them through OpenGL, which on a machine without a GPU driver
        // costs half a core in software rendering for a picture that barely moves.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && std::string(driver) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    ~Video() { SDL_Quit(); }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // The displays that show distinct parts of the desktop: of mirrored
    // displays, which show the same part, only the first is listed.
    static std::vector<int> displays()
    {
        std::vector<int> shown;
        std::vector<SDL_Rect> areas;
        const int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            SDL_Rect r;
            if (SDL_GetDisplayBounds(i, &r) != 0) continue;
            const bool seen = std::any_of(areas.begin(), areas.end(), [&](const SDL_Rect& a) {
                return a.x == r.x && a.y == r.y && a.w == r.w && a.h == r.h;
            });
            if (seen) continue;
            areas.push_back(r);
            shown.push_back(i);
        }
        if (shown.empty()) shown.push_back(0);  // let opening the output report why
        return shown;
    }
};

std::string hex_id(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(id));
    return text;
}

// The host may destroy its window at any moment, even while the saver is
// still starting, and frames still go to it. The errors that this raises
// name the window, or, where SDL goes on to ask about the window's parent,
// some other resource. While a host's window is drawn into, no X error ends
// the program as Xlib's own handler would: each is noted here and weighed
// after the call that raised it (HostWatch::settle).
std::uint32_t host_window = 0;
bool host_window_lost = false;
bool stray_x_error = false;     // an error that named another resource
XErrorEvent first_stray_error;  // the first of those since the last settle

extern "C" int on_x_error(::Display*, XErrorEvent* e)
{
    if (e->resourceid == host_window) {
        host_window_lost = true;
    } else if (!stray_x_error) {
        stray_x_error = true;
        first_stray_error = *e;
    }
    return 0;
}

// The host's window `id` watched for its loss, for the lifetime of this object.
class HostWatch {
public:
    explicit HostWatch(std::uint32_t id) : next_(XSetErrorHandler(on_x_error))
    {
        host_window = id;
        host_window_lost = false;
        stray_x_error = false;
    }
    // Every request made while watched has its answer read before the
    // watch ends: an error that came back later would meet Xlib's own
    // handler, which ends the program.
    ~HostWatch()
    {
        if (dpy_) XSync(dpy_, False);
        XSetErrorHandler(next_);
        host_window = 0;
    }
    HostWatch(const HostWatch&) = delete;
    HostWatch& operator=(const HostWatch&) = delete;

    // The connection that SDL draws into the window through, once it is known.
    void bind(::Display* dpy) { dpy_ = dpy; }

    bool lost() const { return host_window_lost; }

    // Weighs the errors noted since the last call. An error about another
    // resource while the window is gone is part of its loss; one while it is
    // still there is a failure of its own.
    void settle() const
    {
        if (!stray_x_error || host_window_lost) return;
        stray_x_error = false;
        XWindowAttributes a;
        XGetWindowAttributes(dpy_, host_window, &a);  // an error for the window marks it lost
        if (host_window_lost) return;
        char text[160];
        XGetErrorText(dpy_, first_stray_error.error_code, text, sizeof text);
        throw DisplayError(std::string("X error in the window ") + hex_id(host_window) + ": " + text);
    }

private:
    XErrorHandler next_;
    ::Display* dpy_ = nullptr;
};

// The window disappeared while the saver was opening it.
struct HostWindowLost {};

int window_check_error = 0;
extern "C" int note_window_error(::Display*, XErrorEvent* e)
{
    window_check_error = e->error_code;
    return 0;
}

// Throws unless `id` names a window on the X display that can be drawn into.
// Asked on a connection of its own, so that a missing window is told apart
// from one lost later.
void check_window(std::uint32_t id)
{
    ::Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) throw DisplayError("cannot open the X display");
    window_check_error = 0;
    const auto old = XSetErrorHandler(note_window_error);
    XWindowAttributes a;
    const Status ok = XGetWindowAttributes(dpy, id, &a);
    XSync(dpy, False);
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    if (!ok || window_check_error) throw DisplayError("there is no window " + hex_id(id) + " on the display");
    if (a.c_class == InputOnly)
        throw DisplayError("the window " + hex_id(id) + " takes input only: it cannot be drawn into");
}

// An SDL window and the pixels frames are drawn into.
class X11Output final : public Output {
public:
    // Full-screen on display `display` (an index from Video::displays).
    static std::unique_ptr<X11Output> fullscreen(const std::string& title, int display)
    {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(display, &r) != 0)
            throw DisplayError(std::string("cannot read the desktop's resolution: ") + SDL_GetError());
        return std::make_unique<X11Output>(
            SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED_DISPLAY(display),
                             SDL_WINDOWPOS_UNDEFINED_DISPLAY(display), r.w, r.h, SDL_WINDOW_FULLSCREEN_DESKTOP),
            "the full-screen output");
    }

    // The wallpaper on display `display`: a window over the monitor that the
    // window manager keeps beneath every other window, out of the task bar
    // and the pager, that never takes the focus and that lets clicks through
    // to the desktop beneath it.
    static std::unique_ptr<X11Output> wallpaper(const std::string& title, int display)
    {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(display, &r) != 0)
            throw DisplayError(std::string("cannot read the monitor's place on the desktop: ") + SDL_GetError());
        // Everything the window manager reads must be in place before the
        // window is mapped, which is when it decides: the window is made
        // hidden, and mapped here once it is described.
        SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "_NET_WM_WINDOW_TYPE_DESKTOP");
        SDL_Window* window = SDL_CreateWindow(title.c_str(), r.x, r.y, r.w, r.h,
                                              SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        SDL_ResetHint(SDL_HINT_X11_WINDOW_TYPE);
        auto out = std::make_unique<X11Output>(window, "the wallpaper");
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
            throw DisplayError("cannot open the wallpaper: not an X11 display");
        ::Display* dpy = info.info.x11.display;
        const Window id = info.info.x11.window;
        int shape_event, shape_error, shape_major = 0, shape_minor = 0;
        if (!XShapeQueryExtension(dpy, &shape_event, &shape_error) ||
            !XShapeQueryVersion(dpy, &shape_major, &shape_minor) || (shape_major == 1 && shape_minor < 1))
            throw DisplayError("cannot open the wallpaper: the X server cannot let clicks through a window "
                               "(no Shape extension 1.1)");

        // Keyboard focus is never given to it, nor taken by it: no input
        // hint, and no offer to take the focus when asked.
        XWMHints* hints = XGetWMHints(dpy, id);
        XWMHints none{};
        XWMHints& h = hints ? *hints : none;
        h.flags |= InputHint;
        h.input = False;
        XSetWMHints(dpy, id, &h);
        if (hints) XFree(hints);
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(dpy, id, &protocols, &count)) {
            const Atom take_focus = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
            const int kept = static_cast<int>(std::remove(protocols, protocols + count, take_focus) - protocols);
            XSetWMProtocols(dpy, id, protocols, kept);
            XFree(protocols);
        }
        // Beneath other windows even where the window manager does not know
        // the desktop window type.
        const Atom states[] = {XInternAtom(dpy, "_NET_WM_STATE_BELOW", False),
                               XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
                               XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False)};
        XChangeProperty(dpy, id, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states), 3);
        // Told when windows cover it whole, to draw nothing then; added to
        // what SDL listens for, which it keeps.
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, id, &attrs)) XSelectInput(dpy, id, attrs.your_event_mask | VisibilityChangeMask);
        out->x_display_ = dpy;
        out->x_window_ = id;
        out->let_clicks_through();
        // Lowered before it is mapped, so that without a window manager too
        // it starts beneath every window there is. It is mapped here rather
        // than shown through SDL, which gives the focus to a window it shows
        // where no window manager runs.
        XLowerWindow(dpy, id);
        XMapWindow(dpy, id);
        XFlush(dpy);
        return out;
    }

    static std::unique_ptr<X11Output> windowed(const std::string& title, int x, int y, int w, int h)
    {
        // Recorded for SDL builds that still read it; the position is also
        // given to the window directly.
        const std::string pos = std::to_string(x) + "," + std::to_string(y);
        setenv("SDL_VIDEO_WINDOW_POS", pos.c_str(), 1);
        return std::make_unique<X11Output>(SDL_CreateWindow(title.c_str(), x, y, w, h, 0), "the window");
    }

    // The window `id` that another program made and owns on the X display,
    // such as a screen-saver daemon's; drawn into at whatever size it has.
    // Nothing is asked of it but to be told of its size and exposure: its
    // input belongs to its owner.
    // Throws HostWindowLost if the window goes before it is open.
    static std::unique_ptr<X11Output> hosted(std::uint32_t id)
    {
        // Watched from before it is first looked at: it may go at any time.
        auto watch = std::make_unique<HostWatch>(id);
        check_window(id);
        // SDL would mark the window as a place to drop files (XdndAware);
        // the window is the host's, not ours to change.
        SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
        SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
        SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
        const std::string what = "the window " + hex_id(id);
        if (!window) {
            if (watch->lost()) throw HostWindowLost{};
            throw DisplayError("cannot draw into " + what + ": " + SDL_GetError());
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
            SDL_DestroyWindow(window);
            throw DisplayError("cannot draw into " + what + ": not an X11 display");
        }
        // SDL has already sent requests about the window that are not
        // answered yet (it clears the window's XdndAware): their errors must
        // still come back to the watch.
        watch->bind(info.info.x11.display);
        if (watch->lost()) {
            SDL_DestroyWindow(window);
            throw HostWindowLost{};
        }
        // SDL asks nothing of a window it did not make. Changes of size and
        // uncovering are all the saver needs to hear of; button presses in
        // particular belong to the window's owner, and X gives them to one
        // client only.
        XSelectInput(info.info.x11.display, id, StructureNotifyMask | ExposureMask);
        std::unique_ptr<X11Output> out;
        try {
            out = std::make_unique<X11Output>(window, what.c_str(), std::move(watch));
        } catch (const DisplayError&) {
            if (host_window_lost) throw HostWindowLost{};
            throw;
        }
        if (out->lost()) throw HostWindowLost{};
        return out;
    }

    X11Output(SDL_Window* window, const char* what, std::unique_ptr<HostWatch> host = nullptr)
        : window_(window), host_(std::move(host))
    {
        if (!window_) throw DisplayError(std::string("cannot open ") + what + ": " + SDL_GetError());
        try {
            attach();
            settle_errors();
        } catch (const DisplayError& e) {
            frame_ = Surface();
            SDL_DestroyWindow(window_);
            throw DisplayError(std::string("cannot open ") + what + ": " + e.what());
        }
    }

    ~X11Output() override
    {
        frame_ = Surface();
        // What SDL frees along with a host's window that is already gone
        // raises errors of its own: they come back while still watched,
        // which the watch, let go of after this, makes sure of.
        SDL_DestroyWindow(window_);
    }
    X11Output(const X11Output&) = delete;
    X11Output& operator=(const X11Output&) = delete;

    // Whether the window has gone: its owner destroyed it while it was
    // still drawn into. Only a host's window can go.
    bool lost() const { return host_ && host_->lost(); }

    // Weighs the X errors raised since the last call: a host's window that
    // went is lost, and any other error is thrown as a DisplayError.
    void settle_errors() const
    {
        if (host_) host_->settle();
    }

    // SDL has renewed, or dropped, the window's pixels (after a change of
    // size, even one undone within a frame): they must be taken anew.
    void renew() { stale_ = true; }

    // A wallpaper's X window, or None.
    Window x_window() const { return x_window_; }

    // Gives a wallpaper's window an empty input shape: the pointer sees
    // through it to whatever is beneath, the desktop's own root window
    // included. A window manager that puts the window in a frame copies the
    // shape to the frame when it hears of a change, which it listens for
    // only once it has taken the window up: so this is done again each
    // time the window is put in a new frame.
    void let_clicks_through()
    {
        XShapeCombineRectangles(x_display_, x_window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
        XFlush(x_display_);
    }

    // The window's place on the desktop.
    void position(int& x, int& y) const { SDL_GetWindowPosition(window_, &x, &y); }
    std::uint32_t id() const { return SDL_GetWindowID(window_); }

    // A window that nobody can see (covered whole, or on a monitor that is
    // switched off) is not drawn into.
    bool ready() const override { return !hidden_; }
    bool hidden() const { return hidden_; }
    void hide(bool hidden) { hidden_ = hidden; }

    // The X connection SDL shows the window through, or null on another driver.
    ::Display* connection() const
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
        return info.info.x11.display;
    }

    bool follow_size() override
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        if (w == window_w_ && h == window_h_ && !stale_) return false;
        const int old_w = width(), old_h = height();
        // SDL frees the old pixels when it makes the new ones: let go of them first.
        frame_ = Surface();
        try {
            attach();
            settle_errors();
        } catch (const DisplayError& e) {
            if (!lost())
                throw DisplayError(std::string("cannot follow the window to ") + std::to_string(w) + "x" +
                                   std::to_string(h) + ": " + e.what());
        }
        if (!frame_) {
            // The window went meanwhile, and the loop ends on its loss; the
            // frame drawn until then goes to pixels that nobody sees.
            frame_ = Surface::opaque(old_w, old_h);
            return false;
        }
        return true;
    }

    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    Surface& frame() override { return frame_; }

    void present() override
    {
        if (lost()) return;
        if (shadowed_) SDL_BlitSurface(frame_.sdl(), nullptr, SDL_GetWindowSurface(window_), nullptr);
        shown(SDL_UpdateWindowSurface(window_) == 0);
    }

    void present(const Rect* rects, int count) override
    {
        if (lost()) return;
        if (shadowed_) return present();
        constexpr int MOST = 32;
        SDL_Rect shown[MOST];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            // The server refuses rectangles that leave the window.
            const Rect r = intersection(rects[i], {0, 0, width(), height()});
            if (r.w == 0 || r.h == 0) continue;
            if (n == MOST) return present();
            shown[n++] = {r.x, r.y, r.w, r.h};
        }
        if (n > 0) this->shown(SDL_UpdateWindowSurfaceRects(window_, shown, n) == 0);
    }

private:
    // Takes the outcome of a present. A frame that could not be shown marks
    // the pixels for renewal; if even fresh pixels cannot be shown, that is
    // a failure.
    void shown(bool ok)
    {
        settle_errors();
        if (ok || lost()) {
            fresh_ = false;
            return;
        }
        if (fresh_) throw DisplayError(std::string("cannot show a frame: ") + SDL_GetError());
        stale_ = true;
    }

    // Takes the window's pixels at its current size.
    void attach()
    {
        SDL_GetWindowSize(window_, &window_w_, &window_h_);
        shadowed_ = false;
        stale_ = false;
        fresh_ = true;
        SDL_Surface* pixels = SDL_GetWindowSurface(window_);
        if (!pixels) throw DisplayError(SDL_GetError());
        try {
            frame_ = Surface::borrow(pixels);
            // Pixels that SDL has just made (shared memory the X server
            // reads) are backed at once: the first full frame writes them
            // all, after every change of the window's size.
            make_ready(pixels->pixels, std::size_t(pixels->pitch) * pixels->h);
        } catch (const SurfaceError&) {
            // A display of another depth: draw in 32-bit RGB and let SDL convert
            // when presenting.
            frame_ = Surface::opaque(pixels->w, pixels->h);
            shadowed_ = true;
        }
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<HostWatch> host_;  // a host's window: watched for its loss
    int window_w_ = 0, window_h_ = 0;  // the size attach() saw
    ::Display* x_display_ = nullptr;    // a wallpaper's connection and window
    Window x_window_ = None;
    Surface frame_;                     // the window's own pixels, or a shadow of them
    bool shadowed_ = false;
    bool stale_ = false;  // the pixels must be taken anew
    bool fresh_ = true;   // taken anew and not yet shown
    bool hidden_ = false;  // nobody can see it
};

class X11Display final : public Display {
public:
    explicit X11Display(const DisplayRequest& request)
        : video_(request.role == Role::wallpaper)
    {
        switch (request.role) {
        case Role::saver: {
            // Every display gets a window, so no part of the desktop stays in view.
            const std::vector<int> displays = Video::displays();
            for (int d : displays) outputs_.push_back(X11Output::fullscreen(request.title, d));
            break;
        }
        case Role::wallpaper: {
            const std::vector<int> displays = Video::displays();
            for (int d : displays) outputs_.push_back(X11Output::wallpaper(request.title, d));
            break;
        }
        case Role::windowed:
            outputs_.push_back(X11Output::windowed(request.title, request.x, request.y, request.w, request.h));
            break;
        case Role::hosted:
            try {
                outputs_.push_back(X11Output::hosted(request.host_window));
            } catch (const HostWindowLost&) {
                lost_at_start_ = true;
            }
            break;
        case Role::plain:  // drawn in memory (open_plain_display), never through SDL
            break;
        }
        if (request.role == Role::saver || request.role == Role::windowed) SDL_ShowCursor(SDL_DISABLE);
        // A wallpaper hears of its windows being put in frames, and covered.
        if (request.role == Role::wallpaper) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        // A saver on monitors that the X server switched off shows nothing.
        if (request.role == Role::saver && !outputs_.empty())
            if (::Display* dpy = outputs_.front()->connection()) power_ = std::make_unique<ScreenPower>(dpy);
    }

    ~X11Display() override { outputs_.clear(); }  // the windows go before SDL does

    void wait() override
    {
        if (power_) {
            const bool off = power_->off(std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
            if (off != screens_off_) {
                screens_off_ = off;
                for (const auto& out : outputs_) out->hide(off);
                uncovered_ = uncovered_ || !off;
            }
        }
        if (uncovered_ || std::any_of(outputs_.begin(), outputs_.end(), [](const auto& o) { return o->ready(); }))
            return;
        // Nothing to draw: sleep until the window system has news, but ask
        // again each frame whether the monitors are back on.
        SDL_WaitEventTimeout(nullptr, screens_off_ ? 0 : IDLE_WAIT_MS);
    }

    bool poll(DisplayEvent& e) override
    {
        if (announced_ < outputs_.size()) {
            e = {DisplayEvent::Kind::output_added, 0, 0, outputs_[announced_++].get()};
            return true;
        }
        // What was drawn while nobody saw is shown whole once seen again.
        if (uncovered_) {
            uncovered_ = false;
            e = {DisplayEvent::Kind::exposed};
            return true;
        }
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            settle_errors();
            switch (ev.type) {
            case SDL_KEYDOWN:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEWHEEL:  // a turn of the wheel is a touch of the mouse too
                e = {DisplayEvent::Kind::key_or_button};
                return true;
            case SDL_MOUSEMOTION: {
                // The pointer's place on the desktop, so that crossing from one
                // display's window to another's is no jump.
                int x = 0, y = 0;
                for (const auto& out : outputs_)
                    if (out->id() == ev.motion.windowID) out->position(x, y);
                e = {DisplayEvent::Kind::motion, x + ev.motion.x, y + ev.motion.y};
                return true;
            }
            case SDL_SYSWMEVENT: {
                const XEvent& xe = ev.syswm.msg->msg.x11.event;
                if (xe.type == ReparentNotify)
                    for (const auto& out : outputs_)
                        if (out->x_window() == xe.xreparent.window) out->let_clicks_through();
                if (xe.type == VisibilityNotify) {
                    const bool covered = xe.xvisibility.state == VisibilityFullyObscured;
                    for (const auto& out : outputs_) {
                        if (out->x_window() != xe.xvisibility.window) continue;
                        if (out->hidden() && !covered) uncovered_ = true;
                        out->hide(covered);
                    }
                    if (uncovered_) {
                        uncovered_ = false;
                        e = {DisplayEvent::Kind::exposed};
                        return true;
                    }
                }
                break;
            }
            case SDL_QUIT:
                e = {DisplayEvent::Kind::quit};
                return true;
            case SDL_WINDOWEVENT:
                // Closing any one of several windows ends the saver.
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                    e = {DisplayEvent::Kind::quit};
                    return true;
                }
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    e = {DisplayEvent::Kind::exposed};
                    return true;
                }
                if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    for (const auto& out : outputs_)
                        if (out->id() == ev.window.windowID) out->renew();
                }
                break;
            default:
                break;
            }
        }
        settle_errors();
        return false;
    }

    bool lost() const override
    {
        return lost_at_start_ ||
               std::any_of(outputs_.begin(), outputs_.end(), [](const auto& o) { return o->lost(); });
    }

private:
    void settle_errors() const
    {
        for (const auto& out : outputs_) out->settle_errors();
    }

    using Clock = std::chrono::steady_clock;

    Video video_;
    std::vector<std::unique_ptr<X11Output>> outputs_;
    std::unique_ptr<ScreenPower> power_;  // a saver's: whether the monitors are off
    bool screens_off_ = false;
    bool uncovered_ = false;  // outputs nobody saw are seen again: show them whole
    std::size_t announced_ = 0;  // how many outputs poll() has announced
    bool lost_at_start_ = false;  // a host's window went before it could be opened
};

}  // namespace

std::unique_ptr<Display> open_x11_display(const DisplayRequest& request, const char* driver)
{
    if (driver) setenv("SDL_VIDEODRIVER", driver, 1);
    return std::make_unique<X11Display>(request);
}

}  // namespace marivell
