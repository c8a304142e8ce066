// SPDX-License-Identifier: MIT
// Checks the two shipped images: the plate and the goldfish strip.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Loads an asset and converts it to 8-bit RGBA in memory order R, G, B, A.
Surface load_rgba(const char* name) {
    const std::string path = std::string(MARIVELL_ASSET_DIR) + "/" + name;
    Surface raw(IMG_Load(path.c_str()));
    if (!raw) return nullptr;
    return Surface(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

const std::uint8_t* px(const SDL_Surface* s, int x, int y) {
    return static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch + x * 4;
}

constexpr int kFrames = 8;
// the nearest fish at 3840x2160 is drawn 1210 pixels wide: a frame at least this wide is never enlarged
constexpr int kMinFrameWidth = 1216;

// How far apart two frames of the strip are: the summed change in coverage and in
// alpha-weighted colour over every pixel, so only what is visible counts.
double frame_distance(const SDL_Surface* s, int fw, int f, int g) {
    double sum = 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < fw; ++x) {
            const std::uint8_t* a = px(s, f * fw + x, y);
            const std::uint8_t* b = px(s, g * fw + x, y);
            sum += std::abs(a[3] - b[3]);
            for (int c = 0; c < 3; ++c) sum += std::abs(a[c] * a[3] - b[c] * b[3]) / 255.0;
        }
    return sum;
}

// The fully opaque part of one frame, column by column: its top and bottom edges, to a
// fraction of a pixel (the coverage of the few pixels just outside it counts as a part of a
// pixel), and how many opaque pixels the column holds.
struct Outline {
    std::vector<double> top, bottom;
    std::vector<int> height;
};

constexpr int kOpaque = 250;
constexpr int kEdgeReach = 4;  // pixels outside the opaque part whose coverage counts towards the edge

Outline opaque_outline(const SDL_Surface* s, int fw, int f) {
    Outline o{std::vector<double>(fw, 0), std::vector<double>(fw, 0), std::vector<int>(fw, 0)};
    for (int x = 0; x < fw; ++x) {
        int first = -1, last = -1;
        for (int y = 0; y < s->h; ++y)
            if (px(s, f * fw + x, y)[3] >= kOpaque) {
                if (first < 0) first = y;
                last = y;
                ++o.height[x];
            }
        if (first < 0) continue;
        double above = 0, below = 0;
        for (int k = 1; k <= kEdgeReach; ++k) {
            if (first - k >= 0) above += px(s, f * fw + x, first - k)[3] / 255.0;
            if (last + k < s->h) below += px(s, f * fw + x, last + k)[3] / 255.0;
        }
        o.top[x] = first - above;
        o.bottom[x] = last + below;
    }
    return o;
}

// Slope of the least-squares line through v[a], ..., v[b - 1].
double slope(const std::vector<double>& v, int a, int b) {
    const double n = b - a, mx = (a + b - 1) / 2.0;
    double my = 0;
    for (int x = a; x < b; ++x) my += v[x];
    my /= n;
    double sxy = 0, sxx = 0;
    for (int x = a; x < b; ++x) {
        sxy += (x - mx) * (v[x] - my);
        sxx += (x - mx) * (x - mx);
    }
    return sxy / sxx;
}

}  // namespace

TEST(Assets, PlateIsFullSizeAndOpaque) {
    Surface plate = load_rgba("plate.png");
    ASSERT_TRUE(plate) << IMG_GetError();
    ASSERT_EQ(plate->w, 1920);
    ASSERT_EQ(plate->h, 1280);
    long translucent = 0;
    for (int y = 0; y < plate->h; ++y)
        for (int x = 0; x < plate->w; ++x)
            if (px(plate.get(), x, y)[3] != 255) ++translucent;
    EXPECT_EQ(translucent, 0);
}

TEST(Assets, FishStripHasEightFramesOnATransparentGround) {
    Surface fish = load_rgba("fish.png");
    ASSERT_TRUE(fish) << IMG_GetError();
    ASSERT_EQ(fish->w % kFrames, 0) << "the strip holds 8 frames of equal width";
    const int fw = fish->w / kFrames;
    const int fh = fish->h;
    ASSERT_GE(fw, 64);
    ASSERT_GE(fh, 32);

    for (int f = 0; f < kFrames; ++f) {
        const int x0 = f * fw;
        // the border of every frame is fully transparent, so no frame touches its neighbour
        long border = 0;
        for (int x = 0; x < fw; ++x)
            border += (px(fish.get(), x0 + x, 0)[3] != 0) + (px(fish.get(), x0 + x, fh - 1)[3] != 0);
        for (int y = 0; y < fh; ++y)
            border += (px(fish.get(), x0, y)[3] != 0) + (px(fish.get(), x0 + fw - 1, y)[3] != 0);
        EXPECT_EQ(border, 0) << "frame " << f << " has covered pixels on its border";
        // the body is solid: a large share of the middle of the frame is fully opaque
        long opaque = 0, total = 0;
        for (int y = fh * 3 / 8; y < fh * 5 / 8; ++y)
            for (int x = x0 + fw * 3 / 8; x < x0 + fw * 5 / 8; ++x, ++total)
                if (px(fish.get(), x, y)[3] == 255) ++opaque;
        EXPECT_GT(opaque * 2, total) << "frame " << f << " has no solid body in its middle";
    }
}

TEST(Assets, FishFramesShowDifferentTailPositions) {
    Surface fish = load_rgba("fish.png");
    ASSERT_TRUE(fish) << IMG_GetError();
    const int fw = fish->w / kFrames;
    const int fh = fish->h;
    // compare each frame with the next (and the last with the first): the tail and fins
    // must move, so a good share of the pixels changes coverage by more than 32 levels
    for (int f = 0; f < kFrames; ++f) {
        const int g = (f + 1) % kFrames;
        long changed = 0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) {
                const int a = px(fish.get(), f * fw + x, y)[3];
                const int b = px(fish.get(), g * fw + x, y)[3];
                if (a - b > 32 || b - a > 32) ++changed;
            }
        EXPECT_GT(changed * 100, static_cast<long>(fw) * fh) << "frames " << f << " and " << g << " look alike";
    }
}

TEST(Assets, FishFramesAreNeverEnlargedAt4K) {
    Surface fish = load_rgba("fish.png");
    ASSERT_TRUE(fish) << IMG_GetError();
    EXPECT_GE(fish->w / kFrames, kMinFrameWidth);
}

TEST(Assets, FishFramesMakeOneSmoothCycle) {
    Surface fish = load_rgba("fish.png");
    ASSERT_TRUE(fish) << IMG_GetError();
    const int fw = fish->w / kFrames;
    // half a beat apart the tail is bent the other way: the largest change in the cycle;
    // neighbours, the last and the first included, lie close together
    const double opposite = frame_distance(fish.get(), fw, 0, kFrames / 2);
    for (int f = 0; f < kFrames; ++f) {
        const int g = (f + 1) % kFrames;
        EXPECT_LT(frame_distance(fish.get(), fw, f, g), opposite) << "frames " << f << " and " << g;
    }
}

TEST(Assets, FishTailStalkGrowsIntoTheTailFin) {
    Surface fish = load_rgba("fish.png");
    ASSERT_TRUE(fish) << IMG_GetError();
    const int fw = fish->w / kFrames;
    // how far either side of the stalk's narrowest point the outline is followed, and over
    // how many columns its direction is measured
    constexpr int kAround = 40;
    constexpr int kRun = 8;
    // a smooth bend turns the outline's slope by about 0.3 over kRun columns at the stalk; a
    // body that ends in a cap, with the fin a separate sheet behind it, leaves a corner that
    // turns it by 0.5 and more
    constexpr double kMaxTurn = 0.45;
    // largest change in brightness along the fish's middle over kRun columns at the join, of 255
    constexpr double kMaxBrightnessStep = 12;
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Outline o = opaque_outline(fish.get(), fw, f);
        // the head is to the right: the body is deepest in the right half; the tail fin's
        // opaque root is widest in the first quarter from the fish's left end, and the
        // stalk is the narrowest column between the two
        const int deepest = int(std::max_element(o.height.begin() + fw / 2, o.height.end()) - o.height.begin());
        const int left = int(std::find_if(o.height.begin(), o.height.end(), [](int h) { return h > 0; }) - o.height.begin());
        const int fin = int(std::max_element(o.height.begin() + left, o.height.begin() + left + (deepest - left) / 4) - o.height.begin());
        const int stalk = int(std::min_element(o.height.begin() + fin, o.height.begin() + deepest) - o.height.begin());
        ASSERT_GT(stalk - kAround, kRun);
        ASSERT_LT(stalk + kAround + kRun, deepest);
        // the body narrows into a slender stalk, which widens again into the fin
        EXPECT_LT(o.height[stalk] * 2, o.height[deepest]);
        EXPECT_GT(o.height[fin], o.height[stalk] * 1.08);

        // the outline bends through the stalk with no corner, above and below
        double turn = 0;
        int at = 0;
        for (const std::vector<double>* edge : {&o.top, &o.bottom})
            for (int x = std::max(fin + kRun, stalk - kAround); x < stalk + kAround; ++x) {
                const double t = std::abs(slope(*edge, x, x + kRun) - slope(*edge, x - kRun, x));
                if (t > turn) turn = t, at = x;
            }
        EXPECT_LT(turn, kMaxTurn) << "the outline turns a corner at x = " << at << " (the stalk is at " << stalk << ")";

        // along the middle of the fish, from the fin's root across the stalk into the body,
        // the brightness changes gradually: the mean over the middle half of each column,
        // averaged over a few columns so that single scales do not count
        std::vector<double> light(fw, 0);
        for (int x = fin; x < deepest; ++x) {
            const int mid = int(o.top[x] + o.bottom[x]) / 2, quarter = std::max(1, int(o.bottom[x] - o.top[x]) / 4);
            double sum = 0;
            for (int y = mid - quarter; y <= mid + quarter; ++y) {
                const std::uint8_t* p = px(fish.get(), f * fw + x, y);
                sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
            }
            light[x] = sum / (2 * quarter + 1);
        }
        auto smoothed = [&](int x) {
            double sum = 0;
            for (int k = -3; k <= 3; ++k) sum += light[x + k];
            return sum / 7;
        };
        double step = 0;
        for (int x = fin + 3; x + kRun < stalk + (deepest - stalk) / 4; ++x)
            step = std::max(step, std::abs(smoothed(x + kRun) - smoothed(x)));
        EXPECT_LT(step, kMaxBrightnessStep) << "the brightness steps at the join";
    }
}
