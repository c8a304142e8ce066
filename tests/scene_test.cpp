// SPDX-License-Identifier: MIT
// The scene drawn with the images beside the test program.
#include <gtest/gtest.h>

#include "scene/scene.h"

using namespace marivell;

namespace {

long differing_pixels(const Surface& a, const Surface& b)
{
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += !(a.pixel(x, y) == b.pixel(x, y));
    return n;
}

}  // namespace

TEST(SceneBubbles, MatchFreshOverlayBlendedWhole)
{
    // The bubbles keep one overlay and blend only where they drew; the
    // result must equal a fresh transparent overlay blended over the whole
    // screen every frame.
    const int w = 640, h = 360;
    BowlPlate plate(w, h);
    Bubbles kept(plate), fresh(plate);
    Surface a = Surface::opaque(w, h), b = Surface::opaque(w, h);
    const double dt = 1.0 / 30;
    // Long enough for every bubble to wrap at least once.
    for (int i = 0; i < 30 * 30; ++i) {
        const double t = i * dt;
        plate.step(a, t);
        plate.step(b, t);
        kept.step(a, t, dt);
        Surface overlay = Surface::overlay(w, h);
        for (Bubble& bub : fresh.bubbles()) {
            Bubbles::rise(bub, dt);
            fresh.draw(overlay, bub, t);
        }
        b.blit(overlay, 0, 0);
        if (i % 97 == 0 || i == 899) ASSERT_EQ(differing_pixels(a, b), 0) << "frame " << i;
    }
    // And the bubbles did draw something.
    Surface bare = Surface::opaque(w, h);
    plate.step(bare, 0);
    EXPECT_GT(differing_pixels(a, bare), 9 * 4);
}

TEST(SceneBubbles, StillTimeKeepsHeightsWhileTheySway)
{
    BowlPlate plate(640, 360);
    Bubbles bubbles(plate);
    Surface s1 = Surface::opaque(640, 360), s2 = Surface::opaque(640, 360);
    const auto before = bubbles.bubbles();
    plate.step(s1, 0);
    bubbles.step(s1, 1.0, 0.0);
    plate.step(s2, 0);
    bubbles.step(s2, 2.2, 0.0);
    for (int i = 0; i < BUBBLE_COUNT; ++i) EXPECT_EQ(bubbles.bubbles()[i].y, before[i].y) << i;
    EXPECT_GT(differing_pixels(s1, s2), 0);  // the sway followed t
}

TEST(Scene, DrawsTheSameFishForTheSameTime)
{
    // The fish is a pure function of t and repeats every lap.
    Scene scene(480, 270);
    BowlPlate& plate = scene.plate();
    auto fish_at = [&](double t) {
        Surface s = Surface::opaque(480, 270);
        plate.step(s, t);
        scene.fish().step(s, t);
        return s;
    };
    const Surface a = fish_at(2.0);
    EXPECT_EQ(differing_pixels(a, fish_at(28.0)), 0);
    EXPECT_EQ(differing_pixels(a, fish_at(2.0)), 0);
    EXPECT_GT(differing_pixels(a, fish_at(2.5)), 1000);
}

TEST(Scene, PaintingOnlyWhatMovedMatchesFullRepaints)
{
    // Two scenes from the same start: one paints only what moved, the other
    // repaints the whole screen every frame.
    const int w = 320, h = 200;
    Scene moving(w, h), whole(w, h);
    Surface a = Surface::opaque(w, h), b = Surface::opaque(w, h);
    const double dt = 1.0 / 30;
    for (int i = 0; i < 26 * 30 + 15; ++i) {
        moving.step(a, i * dt, dt);
        whole.repaint();
        whole.step(b, i * dt, dt);
        if (i % 53 == 0) ASSERT_EQ(differing_pixels(a, b), 0) << "frame " << i;
    }
    // After the first frame the changed parts are a small share of the screen.
    long area = 0;
    for (int i = 0; i < moving.changed_count(); ++i) area += long(moving.changed()[i].w) * moving.changed()[i].h;
    EXPECT_LT(area, long(w) * h);
    EXPECT_EQ(whole.changed_count(), 1);
}

// Four months into a run (t about 10^7 s) the fish is drawn exactly as in
// the first lap, and what each frame repaints still covers everything that
// moved: painting only that matches a full repaint.
TEST(Scene, MonthsIntoARun)
{
    const int w = 320, h = 200;
    const double later = 384616 * LAP_T;  // whole laps: 10000016 s
    Scene scene(w, h);
    auto fish_at = [&](double t) {
        Surface s = Surface::opaque(w, h);
        scene.plate().step(s, t);
        scene.fish().step(s, t);
        return s;
    };
    for (double t : {2.0, 7.5, 13.0, 19.5, 24.0})
        EXPECT_EQ(differing_pixels(fish_at(t), fish_at(t + later)), 0) << t;

    Scene moving(w, h), whole(w, h);
    Surface a = Surface::opaque(w, h), b = Surface::opaque(w, h);
    const double dt = 1.0 / 30;
    for (int i = 0; i < 30 * 30; ++i) {
        const double t = 1e7 + i * dt;
        moving.step(a, t, dt);
        whole.repaint();
        whole.step(b, t, dt);
        if (i % 61 == 0) ASSERT_EQ(differing_pixels(a, b), 0) << "frame " << i;
        for (const Bubble& bub : moving.bubbles().bubbles()) {
            ASSERT_GE(bub.y, 300.0) << "frame " << i;
            ASSERT_LE(bub.y, 1004.0) << "frame " << i;
        }
    }
}
