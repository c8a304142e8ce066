#include "app/saver.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/version.h"
#include "scene/scene.h"
#include "surface/display.h"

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

FrameLimiter::FrameLimiter() : last_(SDL_GetTicks64()), due_(static_cast<double>(last_)) {}

std::uint64_t FrameLimiter::tick(int fps)
{
    const double period = 1000.0 / fps;
    due_ += period;
    const std::uint64_t now = SDL_GetTicks64();
    if (now < due_)
        SDL_Delay(static_cast<Uint32>(std::ceil(due_ - now)));
    else if (now > due_ + period)
        due_ = static_cast<double>(now);  // after a stall, start the schedule afresh
    const std::uint64_t after = SDL_GetTicks64();
    const std::uint64_t ms = after - last_;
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

// One picture on the desktop: a window and the scene built for its size.
struct View {
    explicit View(Output o) : out(std::move(o)), scene(std::make_unique<Scene>(out.width(), out.height())) {}

    void step(double t, double dt)
    {
        // A window that changed size gets a scene built for its new size;
        // its first step paints the whole window.
        if (out.follow_size()) scene = std::make_unique<Scene>(out.width(), out.height());
        scene->step(out.frame(), t, dt);
    }

    // Only what moved goes to the display, unless the window needs it all.
    void present(bool exposed)
    {
        if (exposed)
            out.present();
        else
            out.present(scene->changed(), scene->changed_count());
    }

    Output out;
    std::unique_ptr<Scene> scene;
};

// Returns whether a window was uncovered and must be shown whole again.
// Input goes to `watch`; without one (a host's window) input is ignored.
bool drain_events(ExitWatch* watch, double t)
{
    bool exposed = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_WINDOWEVENT) exposed |= ev.window.event == SDL_WINDOWEVENT_EXPOSED;
        if (!watch) continue;
        switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:  // a turn of the wheel is a touch of the mouse too
            watch->key_or_button();
            break;
        case SDL_MOUSEMOTION: {
            // The pointer's place on the desktop, so that crossing from one
            // display's window to another's is no jump.
            int x = 0, y = 0;
            if (SDL_Window* w = SDL_GetWindowFromID(ev.motion.windowID)) SDL_GetWindowPosition(w, &x, &y);
            watch->motion(x + ev.motion.x, y + ev.motion.y, t);
            break;
        }
        case SDL_QUIT:
            watch->quit();
            break;
        case SDL_WINDOWEVENT:
            // Closing any one of several windows ends the saver.
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) watch->quit();
            break;
        default:
            break;
        }
    }
    return exposed;
}

volatile std::sig_atomic_t host_signal = 0;

extern "C" void on_host_signal(int sig) { host_signal = sig; }

// A host that destroyed its window has no more use for the saver.
bool window_lost(const std::vector<View>& views)
{
    return std::any_of(views.begin(), views.end(), [](const View& v) { return v.out.lost(); });
}

// Draws every view until `watch` (when given), SIGTERM or the loss of a
// window ends the run.
void run_views(std::vector<View>& views, ExitWatch* watch)
{
    FrameLimiter limiter;
    const Stopwatch clock;
    while (!host_signal && (!watch || watch->running()) && !window_lost(views)) {
        const double dt = frame_dt(limiter.tick(FPS));
        const double t = clock.seconds();
        const bool exposed = drain_events(watch, t);
        for (View& v : views) {
            v.step(t, dt);
            v.present(exposed);
        }
    }
}

}  // namespace

int run_saver(bool windowed)
{
    Video video;
    std::vector<View> views;
    if (windowed) {
        // Recorded for SDL builds that still read it; the position is also
        // given to the window directly.
        const std::string pos = std::to_string(WINDOW_X) + "," + std::to_string(WINDOW_Y);
        setenv("SDL_VIDEO_WINDOW_POS", pos.c_str(), 1);
        views.emplace_back(Output::windowed(TITLE, WINDOW_X, WINDOW_Y, WINDOW_W, WINDOW_H));
    } else {
        // Every display gets a window, so no part of the desktop stays in view.
        const std::vector<int> displays = Video::displays();
        views.reserve(displays.size());
        for (int d : displays) views.emplace_back(Output::fullscreen(TITLE, d));
    }
    SDL_ShowCursor(SDL_DISABLE);

    ExitWatch watch;
    run_views(views, &watch);
    return 0;
}

int run_hosted(std::uint32_t window)
{
    struct sigaction on_term {};
    on_term.sa_handler = on_host_signal;
    sigemptyset(&on_term.sa_mask);
    sigaction(SIGTERM, &on_term, nullptr);
    {
        Video video(/*keep_signals=*/true);
        std::vector<View> views;
        views.emplace_back(Output::hosted(window));
        run_views(views, nullptr);
    }
    if (!host_signal) return 0;  // the window went away
    // The host counts any exit of our own as a crash; ending by its signal,
    // with the default action, is the normal end.
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
    return 128 + SIGTERM;  // not reached
}

}  // namespace marivell
