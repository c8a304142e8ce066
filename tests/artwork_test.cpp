// SPDX-License-Identifier: MIT
// The images are read once per run, whatever views are built from them and
// however often they are rebuilt, and a rebuilt view draws exactly what a
// view built afresh at its size draws.
//
// This program counts the files it opens itself: it puts its own open()
// before the C library's, so every open the loaders make passes through it.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scene/artwork.h"
#include "scene/scene.h"

namespace {

std::atomic<int> plate_opens{0}, fish_opens{0};

bool ends_with(const char* s, const char* tail)
{
    const std::size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

void note_open(const char* path)
{
    if (ends_with(path, "/plate.png")) ++plate_opens;
    if (ends_with(path, "/fish.png")) ++fish_opens;
}

template <class F>
int forward_open(const char* name, const char* path, int flags, va_list args)
{
    static F real = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    note_open(path);
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = forward_open<int (*)(const char*, int, ...)>("open", path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = forward_open<int (*)(const char*, int, ...)>("open64", path, flags, args);
    va_end(args);
    return fd;
}

using namespace marivell;

namespace {

void reset_counts()
{
    plate_opens = 0;
    fish_opens = 0;
}

// Whether two surfaces of one size hold the same pixels, byte for byte.
bool same_pixels(const Surface& a, const Surface& b)
{
    if (a.width() != b.width() || a.height() != b.height()) return false;
    const auto* pa = static_cast<const unsigned char*>(a.sdl()->pixels);
    const auto* pb = static_cast<const unsigned char*>(b.sdl()->pixels);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(pa + std::size_t(y) * a.sdl()->pitch, pb + std::size_t(y) * b.sdl()->pitch,
                        std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

}  // namespace

TEST(Artwork, TwoViewsAndThreeResizesOpenEachImageOnce)
{
    reset_counts();
    const Artwork art(ANY_SCALE);
    std::vector<std::unique_ptr<Scene>> views;
    views.push_back(std::make_unique<Scene>(art, 1280, 720));
    views.push_back(std::make_unique<Scene>(art, 640, 400));
    // The first view's window is resized three times, as a host may do.
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{320, 200}, std::pair{2560, 1440}}) {
        views[0].reset();
        views[0] = std::make_unique<Scene>(art, w, h);
        Surface screen = Surface::opaque(w, h);
        views[0]->step(screen, 2.0, 1.0 / 30);
    }
    EXPECT_EQ(plate_opens, 1);
    EXPECT_EQ(fish_opens, 1);

    // Scenes that read for themselves open the files each time, so the
    // count above is of real opens.
    reset_counts();
    { Scene a(640, 400), b(640, 400); }
    EXPECT_EQ(plate_opens, 2);
    EXPECT_EQ(fish_opens, 2);
}

// A view rebuilt from the run's images at a new size draws the same pixels
// as a view whose images were read for that size alone: at sizes where the
// fish is kept at half size and where it is kept whole, on wide and narrow
// outputs, frame after frame through a turn and along the back.
TEST(Artwork, RebuiltViewDrawsWhatAFreshViewDraws)
{
    const Artwork art(ANY_SCALE);
    std::unique_ptr<Scene> view = std::make_unique<Scene>(art, 800, 600);
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1100, 640}, std::pair{2560, 1440}, std::pair{324, 216},
                                std::pair{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        view.reset();
        view = std::make_unique<Scene>(art, w, h);
        Scene fresh(w, h);
        Surface a = Surface::opaque(w, h), b = Surface::opaque(w, h);
        const double dt = 1.0 / 30;
        for (int i = 0; i < 420; ++i) {
            const double t = 1.5 + i * dt;  // from the front, through the right turn, to the far point
            view->step(a, t, dt);
            fresh.step(b, t, dt);
            if (i % 35 == 0) ASSERT_TRUE(same_pixels(a, b)) << "t = " << t;
        }
    }
}
