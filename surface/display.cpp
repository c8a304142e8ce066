#include "surface/display.h"

#include <SDL.h>

#include <algorithm>

namespace marivell {

Video::Video(bool keep_signals)
{
    if (keep_signals) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw DisplayError(std::string("cannot start SDL video: ") + SDL_GetError());
    // On X11, hand frames to the server through shared memory. Otherwise SDL
    // presents them through OpenGL, which on a machine without a GPU driver
    // costs half a core in software rendering for a picture that barely moves.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string(driver) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Video::~Video() { SDL_Quit(); }

void Video::desktop_size(int& w, int& h)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        throw DisplayError(std::string("cannot read the desktop's resolution: ") + SDL_GetError());
    w = mode.w;
    h = mode.h;
}

Output::Output(SDL_Window* window, const char* what) : window_(window)
{
    if (!window_) throw DisplayError(std::string("cannot open ") + what + ": " + SDL_GetError());
    SDL_Surface* pixels = SDL_GetWindowSurface(window_);
    if (!pixels) {
        const std::string why = SDL_GetError();
        SDL_DestroyWindow(window_);
        throw DisplayError(std::string("cannot open ") + what + ": " + why);
    }
    try {
        frame_ = Surface::borrow(pixels);
    } catch (const SurfaceError&) {
        // A display of another depth: draw in 32-bit RGB and let SDL convert
        // when presenting.
        frame_ = Surface::opaque(pixels->w, pixels->h);
        shadowed_ = true;
    }
}

Output::Output(Output&& o) noexcept
    : window_(o.window_), frame_(std::move(o.frame_)), shadowed_(o.shadowed_)
{
    o.window_ = nullptr;
}

Output::~Output()
{
    if (window_) SDL_DestroyWindow(window_);
}

Output Output::fullscreen(const std::string& title)
{
    int w, h;
    Video::desktop_size(w, h);
    return Output(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                   SDL_WINDOW_FULLSCREEN_DESKTOP),
                  "the full-screen output");
}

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
