// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <string>
#include <utility>

#include "scene/fish.h"
#include "surface/sampler.h"

using namespace marivell;

namespace {

// A fish-like sprite: an opaque body with a soft edge and a pattern that
// shows any misplacement, on a transparent ground.
Surface sprite(int w, int h)
{
    Surface s = Surface::overlay(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x - w / 2.0) / (w * 0.42), v = (y - h / 2.0) / (h * 0.38);
            const double d = u * u + v * v;
            if (d >= 1) continue;
            const std::uint8_t a = d > 0.8 ? std::uint8_t(255 * (1 - d) / 0.2) : 255;
            s.circle({std::uint8_t(120 + 100 * ((x / 6 + y / 6) % 2)), std::uint8_t(x * 200 / w), 60, a}, x, y, 0, 0);
        }
    return s;
}

// The drawing done step by step: turn and zoom, squeeze, fade, blit.
void draw_in_steps(Surface& screen, const Surface& frame, const FishPose& p, const FishPlacement& pl)
{
    Surface img = frame.rotate_zoom(p.roll, p.zoom);
    if (p.q < 1) img = img.resize(std::max(2, int(img.width() * p.q)), img.height());
    if (p.alpha >= 0) img.set_alpha(std::uint8_t(p.alpha));
    screen.blit(img, pl.box.x, pl.box.y);
}

Surface backdrop(int w, int h)
{
    Surface s = Surface::opaque(w, h);
    for (int y = 0; y < h; y += 1)
        for (int x = 0; x < w; x += 1) s.circle({40, std::uint8_t(60 + y % 50), 90, 255}, x, y, 0, 0);
    return s;
}

}  // namespace

TEST(FishDraw, OnePassMatchesTheStepByStepDrawing)
{
    const int fw = 320, fh = 160;  // drawn at about half size: the sampler shrinks it first
    const Surface frame = sprite(fw, fh);
    Surface back = frame.mirror();
    back.multiply({196, 208, 232, 255});
    const Framing framing = Framing::cover(480, 270);
    // Front, a turn in progress, the far point and a side point.
    for (double t : {0.0, 2.0, 7.5, 13.0, 19.5}) {
        const FishPose p = FishPose::at(t, fw, framing.scale());
        const Surface& f = p.facing > 0 ? frame : back;
        const FishPlacement pl = FishPlacement::of(p, fw, fh, framing);

        Surface a = backdrop(480, 270), b = backdrop(480, 270);
        draw_in_steps(a, f, p, pl);
        const double nearest = FishPose::at(0, fw, framing.scale()).zoom;
        Sampler sampler(f, nearest, nearest * 0.8 * 0.2);
        sampler.draw(b, pl.to_frame, pl.box, p.alpha < 0 ? 255 : std::uint8_t(p.alpha));

        // Same box, same picture: the one pass resamples once where the
        // steps resample twice, so allow small differences at edges.
        long total = 0, changed = 0, worst = 0;
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 480; ++x) {
                const Color ca = a.pixel(x, y), cb = b.pixel(x, y);
                const int d = std::abs(ca.r - cb.r) + std::abs(ca.g - cb.g) + std::abs(ca.b - cb.b);
                total += d;
                worst = std::max<long>(worst, d);
                changed += d > 0;
            }
        const Surface plain = backdrop(480, 270);
        long drawn = 0;
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 480; ++x) drawn += !(a.pixel(x, y) == plain.pixel(x, y));
        SCOPED_TRACE("t = " + std::to_string(t));
        ASSERT_GT(drawn, 500);  // the fish is really there
        // Mean difference per drawn pixel, of 765: a shift by one pixel gives
        // several times this on the checks.
        EXPECT_LT(double(total) / drawn, 10.0);
        EXPECT_LT(worst, 200);
    }
}

namespace {

struct Difference {
    int worst = 0;      // largest difference of one channel
    double mean = 0;    // summed over r, g, b per pixel that either draw changed
    long drawn = 0;     // pixels that either draw changed
};

Difference compare(const Surface& a, const Surface& b, const Surface& plain)
{
    Difference d;
    long total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Color ca = a.pixel(x, y), cb = b.pixel(x, y), cp = plain.pixel(x, y);
            if (ca == cp && cb == cp) continue;
            ++d.drawn;
            const int dr = std::abs(ca.r - cb.r), dg = std::abs(ca.g - cb.g), db = std::abs(ca.b - cb.b);
            d.worst = std::max({d.worst, dr, dg, db});
            total += dr + dg + db;
        }
    d.mean = d.drawn ? double(total) / d.drawn : 0;
    return d;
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

}  // namespace

TEST(FishDraw, EveryKernelMatchesPixmanAndAShiftShows)
{
    const int fw = 320, fh = 160;
    const Surface frame = sprite(fw, fh);
    // Two outputs: one where the sprite is shrunk first and squeezes reach
    // the narrower copies, one where it is drawn larger than it is.
    for (const auto& [w, h] : {std::pair{480, 270}, std::pair{1280, 720}}) {
        const Framing framing = Framing::cover(w, h);
        const double nearest = FishPose::at(0, fw, framing.scale()).zoom;
        const Sampler sampler(frame, nearest, nearest * 0.8 * 0.2);
        const Surface plain = backdrop(w, h);
        for (double t : {0.0, 2.0, 7.5, 13.0, 19.5}) {
            const FishPose p = FishPose::at(t, fw, framing.scale());
            const FishPlacement pl = FishPlacement::of(p, fw, fh, framing);
            // Along the back the map mirrors the frame.
            const Affine map = p.facing > 0 ? pl.to_frame : Affine{-1, 0, double(fw), 0, 1, 0} * pl.to_frame;
            const std::uint8_t alpha = p.alpha < 0 ? 255 : std::uint8_t(p.alpha);
            Surface reference = backdrop(w, h);
            sampler.draw(reference, map, pl.box, alpha, {255, 255, 255, 255}, SamplerKernel::pixman);
            for (SamplerKernel k : Sampler::kernels()) {
                SCOPED_TRACE(std::to_string(w) + " wide, t = " + std::to_string(t) + ", " + name(k));
                Surface drawn = backdrop(w, h);
                sampler.draw(drawn, map, pl.box, alpha, {255, 255, 255, 255}, k);
                const Difference d = compare(reference, drawn, plain);
                ASSERT_GT(d.drawn, 500);  // the fish is really there
                EXPECT_EQ(d.worst, 0);    // pixman's arithmetic, bit for bit

                // The same fish one pixel to the right is far off.
                Surface moved = backdrop(w, h);
                const Rect box{pl.box.x + 1, pl.box.y, pl.box.w, pl.box.h};
                sampler.draw(moved, map * Affine::translate(-1, 0), box, alpha, {255, 255, 255, 255}, k);
                EXPECT_GT(compare(reference, moved, plain).mean, 10.0);
            }
        }
    }
}

TEST(FishDraw, TintInTheKernelMatchesATintedCopy)
{
    // Drawn larger than the frame, so both samplers keep their frames whole.
    const int fw = 160, fh = 80;
    const Surface frame = sprite(fw, fh);
    const Color tint{196, 208, 232, 255};
    Surface tinted = frame.copy();
    tinted.multiply(tint);
    const Sampler plain_frame(frame, 4, 0.5), tinted_frame(tinted, 4, 0.5);
    const Affine map = Affine::translate(fw / 2.0, fh / 2.0) * Affine::scale(0.5, 0.5) * Affine::rotate(-4) *
                       Affine::translate(-200, -100);
    const Surface plain = backdrop(400, 200);
    for (std::uint8_t alpha : {std::uint8_t(255), std::uint8_t(232)}) {
        Surface reference = backdrop(400, 200);
        tinted_frame.draw(reference, map, {0, 0, 400, 200}, alpha, {255, 255, 255, 255}, SamplerKernel::pixman);
        Surface by_plain = backdrop(400, 200);
        plain_frame.draw(by_plain, map, {0, 0, 400, 200}, alpha, tint, SamplerKernel::plain);
        for (SamplerKernel k : Sampler::kernels()) {
            SCOPED_TRACE(std::string(name(k)) + ", alpha " + std::to_string(alpha));
            Surface drawn = backdrop(400, 200);
            plain_frame.draw(drawn, map, {0, 0, 400, 200}, alpha, tint, k);
            const Difference d = compare(reference, drawn, plain);
            ASSERT_GT(d.drawn, 5000);
            // Tinting after sampling instead of before rounds differently.
            EXPECT_LE(d.worst, 2);
            EXPECT_LT(d.mean, 1.0);
            // Every kernel rounds its tint alike.
            EXPECT_EQ(compare(by_plain, drawn, plain).worst, 0);
        }
    }
}

namespace {

// A sheet of PHASES frames of fw x fh, each the sprite.
Surface sheet_of(int fw, int fh)
{
    const Surface one = sprite(fw, fh);
    Surface sheet = Surface::overlay(PHASES * fw, fh);
    for (int i = 0; i < PHASES; ++i) sheet.blit(one, i * fw, 0);
    return sheet;
}

}  // namespace

// The widest sheet fish.png may be, read at half size from its file as the
// program reads it where the fish is drawn small, draws through a whole
// lap, turns included, as a narrower sheet of the same picture does: the
// sampler shrinks both to the size they are drawn at.
TEST(FishDraw, TheWidestSheetDrawsLikeANarrowerOne)
{
    const int w = 1280, h = 720, fw = MAX_FRAME_W, fh = 64;
    char name[] = "/tmp/marivell-wide-sheet-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_NE(fd, -1);
    close(fd);
    const std::string path = name;
    sheet_of(fw, fh).save_png(path);
    const BowlPlate plate(w, h);
    ASSERT_LE(FISH_W / fw * plate.scale(), 0.5) << "the program would read this sheet at full size";
    Surface halved;
    ASSERT_NO_THROW(halved = Surface::load_alpha_halving(path, {PHASES, 1, PHASES * MAX_FRAME_W, MAX_FRAME_H,
                                                                16384LL * 16384},
                                                         [](int, int) { return true; }));
    std::remove(path.c_str());
    ASSERT_EQ(halved.width(), PHASES * fw / 2);
    Fish widest(plate, FishFrames::prepare(halved, fw, fh, plate.scale()));
    Fish narrower(plate, FishFrames::prepare(sheet_of(1024, fh / 8), plate.scale()));
    const Surface plain = backdrop(w, h);
    for (double t = 0; t < LAP_T; t += 0.5) {
        SCOPED_TRACE("t = " + std::to_string(t));
        Surface a = plain.copy(), b = plain.copy();
        ASSERT_NO_THROW(widest.step(a, t));
        narrower.step(b, t);
        const Difference d = compare(a, b, plain);
        ASSERT_GT(d.drawn, 20);  // the fish is really there
        EXPECT_LT(d.mean, 60.0);
    }
}
