// Frame cost of the scene, layer by layer, and of the two ways to draw the
// fish. Run by hand from the build folder (the images must lie beside it):
//   ./marivell_bench [WxH ...]      default: 1280x720 1920x1080
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "surface/sampler.h"

using namespace marivell;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int FRAMES = 780;  // one lap at 30 frames per second
constexpr double DT = 1.0 / 30;

template <class F>
double ms_per_frame(F&& draw)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < FRAMES; ++i) draw(i * DT);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / FRAMES;
}

// The fish drawn as separate steps, each through a new surface.
void fish_in_steps(Surface& screen, const Fish& fish, const BowlPlate& plate, double t)
{
    const FishPose p = FishPose::at(t, fish.frame_width(), plate.scale());
    const FishPlacement pl = FishPlacement::of(p, fish.frame_width(), fish.frame_height(), plate.framing());
    Surface img = fish.frame(p.phase, p.facing).rotate_zoom(p.roll, p.zoom);
    if (p.q < 1) img = img.resize(std::max(2, int(img.width() * p.q)), img.height());
    if (p.alpha >= 0) img.set_alpha(std::uint8_t(p.alpha));
    screen.blit(img, pl.box.x, pl.box.y);
}

void bench(int w, int h)
{
    Scene scene(w, h);
    Surface screen = Surface::opaque(w, h);
    BowlPlate& plate = scene.plate();
    const double plate_ms = ms_per_frame([&](double t) { plate.step(screen, t); });
    const double bubbles_ms = ms_per_frame([&](double t) { scene.bubbles().step(screen, t, DT); });
    const double fish_ms = ms_per_frame([&](double t) { scene.fish().step(screen, t); });
    const double steps_ms = ms_per_frame([&](double t) { fish_in_steps(screen, scene.fish(), plate, t); });
    const double frame_ms = ms_per_frame([&](double t) { scene.step(screen, t, DT); });
    // The same frame painted whole, with the fish drawn in steps.
    const double whole_ms = ms_per_frame([&](double t) {
        plate.step(screen, t);
        scene.bubbles().step(screen, t, DT);
        fish_in_steps(screen, scene.fish(), plate, t);
    });
    std::printf("%dx%d  frame %.2f ms (plate %.2f whole, bubbles %.3f, fish %.2f); fish in steps %.2f ms (%.1fx); "
                "whole frame with fish in steps %.2f ms (%.1fx)\n",
                w, h, frame_ms, plate_ms, bubbles_ms, fish_ms, steps_ms, steps_ms / fish_ms, whole_ms,
                whole_ms / frame_ms);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) sizes = {"1280x720", "1920x1080"};
    try {
        for (const std::string& s : sizes) {
            int w = 0, h = 0;
            if (std::sscanf(s.c_str(), "%dx%d", &w, &h) != 2) continue;
            bench(w, h);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident memory %.1f MiB\n", ru.ru_maxrss / 1024.0);
    return 0;
}
