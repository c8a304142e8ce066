// SPDX-License-Identifier: MIT
// The display: the outputs frames are shown on and the input that comes
// from them, behind one interface whatever the window system underneath.
//
// The run modes ask for a display in one of a few roles, draw into the
// outputs it hands them, and read plain events back. Which backend serves
// the request (Wayland through libwayland-client, or X11 and the headless
// drivers through SDL) is decided in one place, open_display().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "surface/surface.h"

namespace marivell {

// What the display is asked to show.
enum class Role {
    saver,      // full-screen on every output, above everything, taking the input
    windowed,   // one ordinary window
    hosted,     // inside a window another program made and owns; its input is not ours
    plain,      // one output of a given size for rendering only, no display needed
    wallpaper,  // on every output, below everything, input left to the desktop
};

struct DisplayRequest {
    Role role = Role::saver;
    std::string title;               // the caption of a window
    int x = 0, y = 0;                // windowed: where the window's corner goes, where that can be asked
    int w = 0, h = 0;                // windowed and plain: the size
    std::uint32_t host_window = 0;   // hosted: the X window id
    // A descriptor that turns readable when the run must stop (a stop
    // signal's wake-up), or -1: every wait of the display, its start-up
    // included, ends when it does.
    int stop_fd = -1;
    // Hears, one line each, of what the display leaves out and the run goes
    // on without (an output it refuses); null to hear nothing.
    std::function<void(const std::string&)> note;
};

// One place frames are shown: a monitor's full-screen surface or a window.
class Output {
public:
    virtual ~Output() = default;

    // Whether the output wants a frame now. One the compositor is not
    // showing, or whose buffers are all still on screen, waits.
    virtual bool ready() const = 0;
    // Takes up a change of the output's size, or pixels the window system
    // renewed: true when frame() is then a new, blank surface, of the new
    // size or of the same one.
    virtual bool follow_size() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The pixels of the next frame. Outside what the last present()
    // reported as changed, they hold the frame presented last.
    virtual Surface& frame() = 0;
    // Shows the whole frame.
    virtual void present() = 0;
    // Shows the frame, of which only the parts `rects` changed since the
    // last one.
    virtual void present(const Rect* rects, int count) = 0;
};

struct DisplayEvent {
    enum class Kind {
        key_or_button,  // any key, mouse button or wheel turn
        motion,         // the pointer moved to (x, y) on the desktop
        quit,           // the user or the system asked the saver to close
        exposed,        // outputs were uncovered and must be shown whole again
        output_added,   // `output` is new and wants frames
        output_lost,    // `output` is gone; the pointer stays valid until the next wait()
    };
    Kind kind;
    int x = 0, y = 0;
    Output* output = nullptr;
};

class Display {
public:
    virtual ~Display() = default;

    // Blocks until an output wants a frame or an event is waiting.
    virtual void wait() = 0;
    // Takes the next pending event; false when there is none. The outputs
    // that exist when the display opens are announced first, as added.
    virtual bool poll(DisplayEvent& e) = 0;
    // Whether the display went away under the saver: a host destroyed its
    // window, or the compositor closed the connection.
    virtual bool lost() const = 0;
};

// The display for `request`: a Wayland compositor when WAYLAND_DISPLAY names
// one that answers, else X11 through SDL (or the driver SDL_VIDEODRIVER names
// on purpose). Rendering (Role::plain) draws into memory with no display at
// all, and hosted windows are X11 windows. Throws DisplayStopped when the
// request's stop_fd turns readable while it waits for a compositor's answer.
std::unique_ptr<Display> open_display(const DisplayRequest& request);

// No display could be opened, or an output could not be made.
struct DisplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The request's stop_fd turned readable while the display was opening.
struct DisplayStopped : DisplayError {
    DisplayStopped() : DisplayError("stopped while the display was opening") {}
};

}  // namespace marivell
