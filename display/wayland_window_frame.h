// SPDX-License-Identifier: MIT
// The title bar and edges of the Wayland backend's ordinary window, through
// libdecor: it asks the compositor to draw them (xdg-decoration, as sway
// and KDE do) and draws them itself through its plugin where the compositor
// will not (GNOME's mutter, weston). The full-screen saver and the
// wallpaper have none.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <string>

struct libdecor;
struct libdecor_configuration;
struct libdecor_frame;
struct libdecor_frame_interface;

namespace marivell {

// One libdecor context on the display's connection. Its objects live on
// the connection's default queue, so the backend's one event loop reads
// and dispatches them with its own.
class WindowFrames {
public:
    explicit WindowFrames(wl_display* display);
    ~WindowFrames();
    WindowFrames(const WindowFrames&) = delete;
    WindowFrames& operator=(const WindowFrames&) = delete;

    // Throws DisplayError if libdecor reported an error since it was made.
    void check() const;

    libdecor* context() const { return context_; }

private:
    libdecor* context_ = nullptr;
    std::string error_;  // libdecor's first complaint
};

// A window's frame around the surface that shows its picture.
class WindowFrame {
public:
    // What the window hears of its frame.
    class Owner {
    public:
        // The compositor set the picture's size, in logical pixels.
        virtual void frame_configured(int w, int h) = 0;
        // The close button was clicked, or the compositor asked.
        virtual void frame_closed() = 0;
        // The frame changed and the picture's surface must be committed
        // for the change to show.
        virtual void frame_wants_commit() = 0;

    protected:
        ~Owner() = default;
    };

    // Decorates `surface` as a window titled `title` with the application
    // id `app_id`; `w` x `h` is its size where the compositor leaves the
    // size to the window.
    WindowFrame(WindowFrames& frames, wl_surface* surface, const std::string& title, const char* app_id, int w, int h,
                Owner& owner);
    ~WindowFrame();
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

private:
    static libdecor_frame_interface events_;
    void configure(libdecor_frame* frame, libdecor_configuration* config);

    libdecor_frame* frame_ = nullptr;
    Owner& owner_;
    int w_, h_;  // the size the window keeps while the compositor leaves it to us
};

}  // namespace marivell
