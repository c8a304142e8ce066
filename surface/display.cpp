#include "surface/display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>

namespace marivell {

Video::Video(bool keep_signals)
{
    if (keep_signals) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Let the display blank and power down on its own schedule: SDL would
    // otherwise inhibit the desktop's screen saver while a window is open.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw DisplayError(std::string("cannot start SDL video: ") + SDL_GetError());
    // On X11, hand frames to the server through shared memory. Otherwise SDL
    // presents them through OpenGL, which on a machine without a GPU driver
    // costs half a core in software rendering for a picture that barely moves.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string(driver) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Video::~Video() { SDL_Quit(); }

std::vector<int> Video::displays()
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

namespace {

// The host may destroy its window while frames still go to it. The errors
// that this raises name the window; they mark it lost instead of ending the
// program, as Xlib's own handler would. Every other error goes on to that
// handler.
std::uint32_t host_window = 0;
bool host_window_lost = false;
XErrorHandler next_x_error = nullptr;

extern "C" int on_x_error(Display* dpy, XErrorEvent* e)
{
    if (host_window && e->resourceid == host_window) {
        host_window_lost = true;
        return 0;
    }
    return next_x_error ? next_x_error(dpy, e) : 0;
}

void watch_host_window(std::uint32_t id)
{
    host_window = id;
    host_window_lost = false;
    next_x_error = XSetErrorHandler(on_x_error);
}

void forget_host_window()
{
    XSetErrorHandler(next_x_error);
    host_window = 0;
}

}  // namespace

Output::Output(SDL_Window* window, const char* what) : window_(window)
{
    if (!window_) throw DisplayError(std::string("cannot open ") + what + ": " + SDL_GetError());
    try {
        attach();
    } catch (const DisplayError& e) {
        SDL_DestroyWindow(window_);
        throw DisplayError(std::string("cannot open ") + what + ": " + e.what());
    }
}

void Output::attach()
{
    SDL_GetWindowSize(window_, &window_w_, &window_h_);
    shadowed_ = false;
    SDL_Surface* pixels = SDL_GetWindowSurface(window_);
    if (!pixels) throw DisplayError(SDL_GetError());
    try {
        frame_ = Surface::borrow(pixels);
    } catch (const SurfaceError&) {
        // A display of another depth: draw in 32-bit RGB and let SDL convert
        // when presenting.
        frame_ = Surface::opaque(pixels->w, pixels->h);
        shadowed_ = true;
    }
}

bool Output::follow_size()
{
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w == window_w_ && h == window_h_) return false;
    // SDL frees the old pixels when it makes the new ones: let go of them first.
    frame_ = Surface();
    try {
        attach();
    } catch (const DisplayError& e) {
        throw DisplayError(std::string("cannot follow the window to ") + std::to_string(w) + "x" + std::to_string(h) +
                           ": " + e.what());
    }
    return true;
}

Output::Output(Output&& o) noexcept
    : window_(o.window_), window_w_(o.window_w_), window_h_(o.window_h_), hosted_(o.hosted_),
      frame_(std::move(o.frame_)), shadowed_(o.shadowed_)
{
    o.window_ = nullptr;
    o.hosted_ = 0;
}

Output::~Output()
{
    if (window_) SDL_DestroyWindow(window_);
    if (hosted_) forget_host_window();
}

Output Output::fullscreen(const std::string& title, int display)
{
    SDL_Rect r;
    if (SDL_GetDisplayBounds(display, &r) != 0)
        throw DisplayError(std::string("cannot read the desktop's resolution: ") + SDL_GetError());
    return Output(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED_DISPLAY(display),
                                   SDL_WINDOWPOS_UNDEFINED_DISPLAY(display), r.w, r.h, SDL_WINDOW_FULLSCREEN_DESKTOP),
                  "the full-screen output");
}

namespace {

int window_check_error = 0;
extern "C" int note_window_error(Display*, XErrorEvent* e)
{
    window_check_error = e->error_code;
    return 0;
}

// Whether `id` names a window on the X display. Asked on a connection of its
// own: SDL ends the program on the error that a missing window raises.
bool window_exists(std::uint32_t id)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) throw DisplayError("cannot open the X display");
    window_check_error = 0;
    const auto old = XSetErrorHandler(note_window_error);
    XWindowAttributes a;
    const Status ok = XGetWindowAttributes(dpy, id, &a);
    XSync(dpy, False);
    XSetErrorHandler(old);
    XCloseDisplay(dpy);
    return ok && !window_check_error;
}

std::string hex_id(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(id));
    return text;
}

}  // namespace

Output Output::hosted(std::uint32_t id)
{
    if (!window_exists(id)) throw DisplayError("there is no window " + hex_id(id) + " on the display");
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
    const std::string what = "the window " + hex_id(id);
    if (!window) throw DisplayError("cannot draw into " + what + ": " + SDL_GetError());
    // SDL asks nothing of a window it did not make. Changes of size and
    // uncovering are all the saver needs to hear of; button presses in
    // particular belong to the window's owner, and X gives them to one
    // client only.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        SDL_DestroyWindow(window);
        throw DisplayError("cannot draw into " + what + ": not an X11 display");
    }
    XSelectInput(info.info.x11.display, id, StructureNotifyMask | ExposureMask);
    Output out(window, what.c_str());
    watch_host_window(id);
    out.hosted_ = id;
    return out;
}

bool Output::lost() const { return hosted_ && host_window_lost; }

Output Output::windowed(const std::string& title, int x, int y, int w, int h)
{
    return Output(SDL_CreateWindow(title.c_str(), x, y, w, h, 0), "the window");
}

Output Output::plain(int w, int h)
{
    return Output(SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0),
                  ("a " + std::to_string(w) + "x" + std::to_string(h) + " output").c_str());
}

void Output::present(const Rect* rects, int count)
{
    if (shadowed_) return present();
    constexpr int MOST = 32;
    SDL_Rect shown[MOST];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // The server refuses rectangles that leave the window.
        const int x0 = std::max(0, rects[i].x), y0 = std::max(0, rects[i].y);
        const int x1 = std::min(width(), rects[i].x + rects[i].w), y1 = std::min(height(), rects[i].y + rects[i].h);
        if (x0 >= x1 || y0 >= y1) continue;
        if (n == MOST) return present();
        shown[n++] = {x0, y0, x1 - x0, y1 - y0};
    }
    if (n > 0) SDL_UpdateWindowSurfaceRects(window_, shown, n);
}

void Output::present()
{
    if (shadowed_) SDL_BlitSurface(frame_.sdl(), nullptr, SDL_GetWindowSurface(window_), nullptr);
    SDL_UpdateWindowSurface(window_);
}

}  // namespace marivell
