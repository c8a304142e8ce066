// SPDX-License-Identifier: MIT
#include "app/saver.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/stop_signals.h"
#include "app/version.h"
#include "display/display.h"
#include "scene/scene.h"

namespace marivell {

void ExitWatch::motion(int x, int y, double t)
{
    if (!anchor_) {
        // Motion during the grace is the pointer settling, not the user.
        if (t > MOTION_GRACE) anchor_ = Spot{x, y};
        return;
    }
    if (std::abs(x - anchor_->x) > MOTION_SLACK || std::abs(y - anchor_->y) > MOTION_SLACK) running_ = false;
}

namespace {

constexpr std::int64_t NS_PER_S = 1000000000, NS_PER_MS = 1000000;

std::int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * NS_PER_S + ts.tv_nsec;
}

}  // namespace

FrameLimiter::FrameLimiter() : last_(monotonic_ns()), due_(last_) {}

std::uint64_t FrameLimiter::tick(int fps)
{
    const std::int64_t period = NS_PER_S / fps;
    due_ += period;
    const std::int64_t now = monotonic_ns();
    if (now < due_) {
        const timespec until{static_cast<time_t>(due_ / NS_PER_S), static_cast<long>(due_ % NS_PER_S)};
        // A signal cuts the sleep short, so that the loop sees it at once.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    } else if (now > due_ + period) {
        due_ = now;  // after a stall, start the schedule afresh
    }
    const std::int64_t after = monotonic_ns();
    const auto ms = static_cast<std::uint64_t>((after - last_) / NS_PER_MS);
    last_ = after;
    return ms;
}

namespace {

// Seconds since it was started, from a clock that setting the system time
// does not move, so the fish never jumps across the bowl.
class Stopwatch {
public:
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_ = Clock::now();
};

// One picture on the desktop: an output and the scene built for its size
// from the run's images.
struct View {
    View(Output& o, const Artwork& a) : out(&o), art(&a), scene(std::make_unique<Scene>(a, o.width(), o.height())) {}

    void step(double t, double dt)
    {
        // An output that changed size gets a scene built for its new size
        // from the images in memory; the old scene goes first, so the two
        // are never held at once. Its first step paints the whole output.
        // New pixels of the same size only need the whole scene painted again.
        if (out->follow_size()) {
            const Framing& f = scene->plate().framing();
            if (f.w == out->width() && f.h == out->height()) {
                scene->repaint();
            } else {
                scene.reset();
                scene = std::make_unique<Scene>(*art, out->width(), out->height());
            }
        }
        scene->step(out->frame(), t, dt);
    }

    // Only what moved goes to the display, unless the output needs it all.
    void present(bool exposed)
    {
        if (exposed)
            out->present();
        else
            out->present(scene->changed(), scene->changed_count());
    }

    Output* out;
    const Artwork* art;
    std::unique_ptr<Scene> scene;
};

// Takes every pending event, in arrival order: outputs come and go with
// their views, and input goes to `watch`; without one (a host's window, a
// wallpaper) input is ignored. Returns whether outputs were uncovered and
// must be shown whole again. Once a stop signal has come nothing more is
// taken: a host's window may already be going.
bool drain_events(Display& display, std::vector<View>& views, const Artwork& art, ExitWatch* watch, double t)
{
    bool exposed = false;
    DisplayEvent e;
    while (!noted_stop_signal() && display.poll(e)) {
        switch (e.kind) {
        case DisplayEvent::Kind::output_added:
            views.emplace_back(*e.output, art);
            break;
        case DisplayEvent::Kind::output_lost:
            views.erase(std::remove_if(views.begin(), views.end(), [&](const View& v) { return v.out == e.output; }),
                        views.end());
            break;
        case DisplayEvent::Kind::exposed:
            exposed = true;
            break;
        case DisplayEvent::Kind::key_or_button:
            if (watch) watch->key_or_button();
            break;
        case DisplayEvent::Kind::motion:
            if (watch) watch->motion(e.x, e.y, t);
            break;
        case DisplayEvent::Kind::quit:
            if (watch) watch->quit();
            break;
        }
    }
    return exposed;
}

// Draws every output of `display` until `watch` (when given, to which a
// noted stop signal is a quit request), a noted stop signal (when not) or
// the loss of the display ends the run. Every output's scene,
// whenever it comes and whatever size it takes, is built from `art`.
void run_views(Display& display, const Artwork& art, ExitWatch* watch)
{
    // The outputs there are at the start get their scenes before the clock
    // starts, so that the grace is not spent loading images. A key pressed
    // meanwhile still counts; motion then is in the grace.
    std::vector<View> views;
    drain_events(display, views, art, watch, 0);
    FrameLimiter limiter;
    const Stopwatch clock;
    while (!(noted_stop_signal() && !watch) && (!watch || watch->running()) && !display.lost()) {
        display.wait();
        const double dt = frame_dt(limiter.tick(FPS));
        const double t = clock.seconds();
        const bool exposed = drain_events(display, views, art, watch, t);
        // To the saver a stop signal is a request to quit, whose frame is
        // still shown.
        if (watch && noted_stop_signal()) watch->quit();
        for (View& v : views) {
            if (!v.out->ready()) continue;
            v.step(t, dt);
            v.present(exposed);
        }
    }
}

// Opens the display `request` asks for, woken by `signals`: null when one of
// them came while it opened. What the display leaves out is said on
// standard error, one line each, and the run goes on.
std::unique_ptr<Display> open_until_stopped(DisplayRequest request, const StopSignals& signals)
{
    request.stop_fd = signals.wake_fd();
    request.note = [](const std::string& line) { std::cerr << line << std::endl; };
    try {
        return open_display(request);
    } catch (const DisplayStopped&) {
        return nullptr;
    }
}

// Draws without an exit watch on the display that `request` asks for, whose
// outputs may come later and take any size, as often as they like. Returns
// 0 when a host destroys the window the display drew into. When one of
// `signals` comes instead, even while the display opens, the display is
// closed and the program dies by that signal. A display that goes away under
// it otherwise (the compositor or the X server ended) is a failure, thrown
// as for any other.
int run_until_stopped(const DisplayRequest& request, std::initializer_list<int> signals)
{
    {
        const StopSignals noted(signals, Interrupted::cut_short);
        const std::unique_ptr<Display> display = open_until_stopped(request, noted);
        if (display) {
            // Read once for every output, those that come later included, at any size.
            const Artwork art(ANY_SCALE);
            run_views(*display, art, nullptr);
        }
    }
    if (!noted_stop_signal()) return 0;
    die_by(noted_stop_signal());
}

}  // namespace

int run_saver(bool windowed)
{
    DisplayRequest request;
    request.role = windowed ? Role::windowed : Role::saver;
    request.title = TITLE;
    if (windowed) request.x = WINDOW_X, request.y = WINDOW_Y, request.w = WINDOW_W, request.h = WINDOW_H;
    // SIGINT and SIGTERM end the saver as a quit request does, on every
    // backend, from the moment it starts.
    const StopSignals noted({SIGINT, SIGTERM}, Interrupted::cut_short);
    const std::unique_ptr<Display> display = open_until_stopped(request, noted);
    if (!display) return 0;
    // Read once for every output, those that come later included, at any size.
    const Artwork art(ANY_SCALE);
    ExitWatch watch;
    run_views(*display, art, &watch);
    return 0;
}

int run_hosted(std::uint32_t window)
{
    DisplayRequest request;
    request.role = Role::hosted;
    request.host_window = window;
    // Ends when the host's window goes away.
    return run_until_stopped(request, {SIGTERM});
}

int run_wallpaper()
{
    DisplayRequest request;
    request.role = Role::wallpaper;
    request.title = TITLE;
    // Runs until a signal ends it; the loss of its display is a failure.
    return run_until_stopped(request, {SIGTERM, SIGINT});
}

}  // namespace marivell
