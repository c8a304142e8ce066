#include "app/capture.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include <SDL.h>

#include "scene/scene.h"
#include "surface/display.h"

namespace marivell {

namespace {

constexpr int CAPTURE_FPS = 30;

struct Stop {
    long long frame;
    const char* name;
};
constexpr Stop STOPS[] = {
    {60, "frame_2s.png"},    {225, "frame_7.5s.png"}, {390, "frame_13s.png"},
    {585, "frame_19.5s.png"}, {720, "frame_24s.png"},  {840, "frame_28s.png"},
};

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int sig) { stop_signal = sig; }

// A capture can be long: Ctrl-C and SIGTERM end it between frames, so that
// every file on disk is whole.
struct StopSignals {
    struct sigaction old_int {}, old_term {};
    StopSignals()
    {
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
    }
};

}  // namespace

int run_capture(const std::string& out_dir, double seconds, long long w, long long h)
{
    if (w < 1 || h < 1) throw std::runtime_error("capture size must be at least 1x1");
    if (w > INT32_MAX / 4 || h > INT32_MAX / 4)
        throw std::runtime_error("capture size " + std::to_string(w) + "x" + std::to_string(h) + " is too large");

    setenv("SDL_VIDEODRIVER", "dummy", 0);  // no display needed, unless one is named
    StopSignals signals;
    Video video(/*keep_signals=*/true);
    Output out = Output::plain(static_cast<int>(w), static_cast<int>(h));
    Scene scene(out.width(), out.height());

    namespace fs = std::filesystem;
    const fs::path dir(out_dir);
    std::error_code err;
    fs::create_directories(dir, err);
    if (err || !fs::is_directory(dir))
        throw std::runtime_error("cannot create the directory " + out_dir + (err ? ": " + err.message() : ""));

    const long long total = static_cast<long long>(seconds * CAPTURE_FPS);
    const double dt = 1.0 / CAPTURE_FPS;
    for (long long i = 0; i < total; ++i) {
        if (stop_signal) {
            std::cerr << "capture stopped by signal " << stop_signal << "\n";
            return 128 + stop_signal;
        }
        scene.step(out.frame(), i * dt, dt);
        for (const Stop& s : STOPS) {
            if (s.frame != i) continue;
            try {
                out.frame().save_png((dir / s.name).string());
            } catch (const SurfaceError& e) {
                throw std::runtime_error("cannot write " + (dir / s.name).string() + ": " + e.what());
            }
            std::cout << "saved " << s.name << std::endl;
        }
    }
    return 0;
}

}  // namespace marivell
