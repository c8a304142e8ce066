// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace marivell {

constexpr int FPS = 30;
constexpr double DT_CAP = 0.05;          // seconds; longer frames are not made up
constexpr double MOTION_GRACE = 0.6;     // seconds of ignored mouse motion at start
constexpr int MOTION_SLACK = 6;          // pixels the pointer may wander per axis
constexpr int WINDOW_X = 60, WINDOW_Y = 40;
constexpr int WINDOW_W = 1100, WINDOW_H = 640;

// Decides from the user's input when the saver should end.
class ExitWatch {
public:
    void key_or_button() { running_ = false; }
    void quit() { running_ = false; }
    // The pointer moved to (x, y) at frame time t.
    void motion(int x, int y, double t);
    bool running() const { return running_; }

private:
    struct Spot {
        int x, y;
    };
    bool running_ = true;
    std::optional<Spot> anchor_;  // where the pointer was first seen moving after the grace
};

// Holds a loop to at most `fps` frames per second by sleeping.
class FrameLimiter {
public:
    FrameLimiter();
    // Sleeps until the next frame is due; returns whole milliseconds since
    // the previous call (or since creation, the first time).
    std::uint64_t tick(int fps);

private:
    std::int64_t last_;  // the previous call, in nanoseconds of the monotonic clock
    std::int64_t due_;   // when the next frame may start, on the same clock
};

// The seconds a frame of `ms` milliseconds advances the bubbles.
inline double frame_dt(std::uint64_t ms) { return ms / 1000.0 < DT_CAP ? ms / 1000.0 : DT_CAP; }

// Runs the saver on its own: full-screen on every display, or in one window.
int run_saver(bool windowed = false);

// Runs the saver inside the X window `window` that a host owns, until the
// host ends it with SIGTERM; then the process dies by that signal, as the
// host expects of it. Input is the host's and ends nothing.
int run_hosted(std::uint32_t window);

// Runs the saver as the desktop's wallpaper: on every output, beneath every
// window, with input left to the desktop, until SIGTERM or SIGINT; then the
// process dies by that signal. A display that goes away under it (the
// compositor or the X server ended) is thrown as a failure.
int run_wallpaper();

}  // namespace marivell
