// SPDX-License-Identifier: MIT
// Frame cost (CPU time of the drawing thread) and start-up steps (wall
// time) of the scene, measured in one process, each the median of several
// repeats. Run by hand from the build folder (the
// images lie beside it), or through bench/run:
//   ./marivell_bench [WxH ...]      default: 1920x1080 3840x2160
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "surface/sampler.h"

using namespace marivell;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int LAP_FRAMES = 780;  // one lap at 30 frames per second
constexpr double DT = 1.0 / 30;
constexpr int REPEATS = 5;
constexpr int COPIES = 60;
constexpr int PACED_FRAMES = 150;  // five seconds

template <class F>
double ms(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of this thread: on a shared machine it counts only our own work.
double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

template <class F>
double cpu(F&& f)
{
    const double t0 = cpu_ms();
    f();
    return cpu_ms() - t0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* name(SamplerKernel k)
{
    switch (k) {
    case SamplerKernel::avx2: return "avx2";
    case SamplerKernel::sse2: return "sse2";
    case SamplerKernel::plain: return "plain";
    default: return "pixman";
    }
}

void startup(int w, int h)
{
    const double scale = Framing::cover(w, h).scale();
    std::vector<double> plate, fish, both, plate_framed, prepare, scene;
    for (int r = 0; r < REPEATS; ++r) {
        plate.push_back(ms([&] { BowlPlate::load(); }));
        fish.push_back(ms([&] { FishSheet::read(scale); }));
        both.push_back(ms([&] { Artwork art(scale); }));
        const Artwork art(scale);
        Surface screen = Surface::opaque(w, h);
        plate_framed.push_back(ms([&] {
            BowlPlate p(art.plate(), w, h);
            p.step(screen, 0);
        }));
        prepare.push_back(ms([&] { FishFrames::prepare(art.fish(), scale); }));
        scene.push_back(ms([&] { Scene s(Artwork(scale), w, h); }));
    }
    const FishFrames frames = FishFrames::load(scale);
    long pixels = 0;
    for (const Sampler& s : frames.by_phase) pixels += s.prepared_pixels();
    std::printf("%dx%d start-up steps, ms: decode plate %.1f, decode fish %.1f, both at once %.1f; "
                "framing and first paint %.1f; fish prepared %.1f (%d copies per frame, %.1f MB%s); whole scene %.1f\n",
                w, h, median(plate), median(fish), median(both), median(plate_framed), median(prepare),
                frames.by_phase[0].level_count(), pixels * 4 / 1e6, frames.stored < 1 ? ", read at half size" : "",
                median(scene));
}

// A view rebuilt at a new size from the images in memory, as a host's
// window is followed, against a scene that reads the files for itself; each
// up to its first whole paint, which frames the plate.
void rebuilds()
{
    const Artwork art(ANY_SCALE);
    std::printf("rebuild from the images in memory, to the first frame (read afresh), ms:");
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{7680, 4320}}) {
        Surface screen = Surface::opaque(w, h);
        std::vector<double> shared, afresh;
        for (int r = 0; r < 3; ++r) {
            shared.push_back(ms([&, w = w, h = h] { Scene(art, w, h).step(screen, 0, DT); }));
            afresh.push_back(ms([&, w = w, h = h] { Scene(w, h).step(screen, 0, DT); }));
        }
        std::printf(" %dx%d %.1f (%.1f)", w, h, median(shared), median(afresh));
    }
    std::printf("\n");
}

void frames(int w, int h)
{
    Scene scene(w, h);
    Surface screen = Surface::opaque(w, h);
    const Surface full = Surface::opaque(w, h);
    std::vector<double> frame, copy, ratio;
    for (int r = 0; r < REPEATS; ++r) {
        const double c = cpu([&] {
                             for (int i = 0; i < COPIES; ++i) screen.blit(full, 0, 0);
                         }) / COPIES;
        scene.repaint();
        const double f = cpu([&] {
                             for (int i = 0; i < LAP_FRAMES; ++i) scene.step(screen, (r * LAP_FRAMES + i) * DT, DT);
                         }) / LAP_FRAMES;
        frame.push_back(f);
        copy.push_back(c);
        ratio.push_back(f / c);
    }
    std::printf("%dx%d CPU per frame %.3f ms, full-frame copy %.3f ms, frame / copy %.2f\n", w, h, median(frame),
                median(copy), median(ratio));

    // The same frames paced as the saver paces them: between two frames
    // the processor idles and other work takes the caches.
    {
        std::vector<double> paced;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < PACED_FRAMES; ++i) {
            next.tv_nsec += long(DT * 1e9);
            if (next.tv_nsec >= 1000000000L) next.tv_nsec -= 1000000000L, ++next.tv_sec;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            paced.push_back(cpu([&] { scene.step(screen, i * DT, DT); }));
        }
        std::printf("%dx%d paced at 30 frames a second, CPU per frame %.3f ms\n", w, h, median(paced));
    }

    // The fish alone, through each kernel, over the same lap.
    std::printf("%dx%d fish alone, CPU per frame, ms:", w, h);
    std::vector<SamplerKernel> kernels = Sampler::kernels();
    kernels.push_back(SamplerKernel::pixman);
    const BowlPlate& plate = scene.plate();
    const FishFrames& ff = scene.fish().frames();
    for (SamplerKernel k : kernels) {
        std::vector<double> runs;
        for (int r = 0; r < 3; ++r)
            runs.push_back(cpu([&] {
                               for (int i = 0; i < LAP_FRAMES; ++i) {
                                   const FishPose p = FishPose::at(i * DT, ff.fw, plate.scale());
                                   const FishPlacement pl = FishPlacement::of(p, ff.fw, ff.fh, plate.framing());
                                   // Untinted, so that pixman can draw the same.
                                   const Affine map =
                                       Affine::scale(ff.stored, ff.stored) *
                                       (p.facing > 0 ? pl.to_frame : Affine{-1, 0, double(ff.fw), 0, 1, 0} * pl.to_frame);
                                   ff.by_phase[p.phase].draw(screen, map, pl.box, p.alpha < 0 ? 255 : p.alpha,
                                                             {255, 255, 255, 255}, k);
                               }
                           }) / LAP_FRAMES);
        std::printf(" %s %.3f", name(k), median(runs));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) sizes = {"1920x1080", "3840x2160"};
    try {
        for (const std::string& s : sizes) {
            int w = 0, h = 0;
            if (std::sscanf(s.c_str(), "%dx%d", &w, &h) != 2) continue;
            startup(w, h);
            frames(w, h);
        }
        rebuilds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
