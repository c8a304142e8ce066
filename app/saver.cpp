#include "app/saver.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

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

double wall_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Returns whether the window was uncovered and must be shown whole again.
bool drain_events(ExitWatch& watch, double t)
{
    bool exposed = false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_KEYDOWN:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL:  // a turn of the wheel is a touch of the mouse too
            watch.key_or_button();
            break;
        case SDL_MOUSEMOTION:
            watch.motion(ev.motion.x, ev.motion.y, t);
            break;
        case SDL_QUIT:
            watch.quit();
            break;
        case SDL_WINDOWEVENT:
            exposed |= ev.window.event == SDL_WINDOWEVENT_EXPOSED;
            break;
        default:
            break;
        }
    }
    return exposed;
}

}  // namespace

int run_saver(bool windowed)
{
    Video video;
    std::optional<Output> out;
    if (windowed) {
        // Recorded for SDL builds that still read it; the position is also
        // given to the window directly.
        const std::string pos = std::to_string(WINDOW_X) + "," + std::to_string(WINDOW_Y);
        setenv("SDL_VIDEO_WINDOW_POS", pos.c_str(), 1);
        out.emplace(Output::windowed(TITLE, WINDOW_X, WINDOW_Y, WINDOW_W, WINDOW_H));
    } else {
        out.emplace(Output::fullscreen(TITLE));
    }
    SDL_ShowCursor(SDL_DISABLE);
    Scene scene(out->width(), out->height());

    FrameLimiter limiter;
    const double start = wall_seconds();
    ExitWatch watch;
    while (watch.running()) {
        const double dt = frame_dt(limiter.tick(FPS));
        const double t = wall_seconds() - start;
        const bool exposed = drain_events(watch, t);
        scene.step(out->frame(), t, dt);
        // Only what moved goes to the display, unless the window needs it all.
        if (exposed)
            out->present();
        else
            out->present(scene.changed(), scene.changed_count());
    }
    return 0;
}

}  // namespace marivell
