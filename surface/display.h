#pragma once

#include <string>

#include "surface/surface.h"

struct SDL_Window;

namespace marivell {

// SDL's video subsystem, up for the lifetime of this object.
class Video {
public:
    // `keep_signals` leaves SIGINT and SIGTERM to the program instead of
    // letting SDL turn them into quit events.
    explicit Video(bool keep_signals = false);
    ~Video();
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;

    // The desktop's current resolution, read before any window exists.
    static void desktop_size(int& w, int& h);
};

// The window that frames are drawn into and presented from.
class Output {
public:
    static Output fullscreen(const std::string& title);
    static Output windowed(const std::string& title, int x, int y, int w, int h);
    // An output for rendering only: no caption, no position, the cursor untouched.
    static Output plain(int w, int h);

    ~Output();
    Output(Output&&) noexcept;
    Output& operator=(Output&&) = delete;
    Output(const Output&) = delete;

    int width() const { return frame_.width(); }
    int height() const { return frame_.height(); }
    // The pixels of the next frame.
    Surface& frame() { return frame_; }
    void present();
    // Shows only the parts `rects` of the frame; the rest of the window
    // keeps what it showed.
    void present(const Rect* rects, int count);

private:
    Output(SDL_Window* window, const char* what);
    SDL_Window* window_ = nullptr;
    Surface frame_;   // the window's own pixels, or `shadow` below
    bool shadowed_ = false;
};

// SDL could not start, or an output could not be opened.
struct DisplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace marivell
