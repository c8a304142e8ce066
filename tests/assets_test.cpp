// Checks the two shipped images: the plate and the goldfish strip.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
