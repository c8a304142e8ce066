#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

    // The displays that show distinct parts of the desktop: of mirrored
    // displays, which show the same part, only the first is listed.
    static std::vector<int> displays();
};

// The window that frames are drawn into and presented from.
class Output {
public:
    // Full-screen on display `display` (an index from Video::displays).
    static Output fullscreen(const std::string& title, int display = 0);
    static Output windowed(const std::string& title, int x, int y, int w, int h);
    // An output for rendering only: no caption, no position, the cursor untouched.
    static Output plain(int w, int h);
    // The window `id` that another program made and owns on the X display,
    // such as a screen-saver daemon's; drawn into at whatever size it has.
    // Nothing is asked of it but to be told of its size and exposure: its
    // input belongs to its owner.
    static Output hosted(std::uint32_t id);

    ~Output();
    Output(Output&&) noexcept;
    Output& operator=(Output&&) = delete;
    Output(const Output&) = delete;

    // Whether the window has gone: its owner destroyed it while it was
    // still drawn into. Only a host's window can go.
    bool lost() const;

    // Takes up a change of the window's size: true when the size changed,
    // and frame() is then a new, blank surface of the new size.
    bool follow_size();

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
    // Takes the window's pixels at its current size.
    void attach();
    SDL_Window* window_ = nullptr;
    int window_w_ = 0, window_h_ = 0;  // the size attach() saw
    std::uint32_t hosted_ = 0;          // the host's window id, or 0
    Surface frame_;   // the window's own pixels, or `shadow` below
    bool shadowed_ = false;
};

// SDL could not start, or an output could not be opened.
struct DisplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace marivell
