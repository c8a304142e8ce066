// SPDX-License-Identifier: MIT
// The scene drawn with the images beside the test program.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "scene/artwork.h"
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
    // paints the whole screen for every frame compared. Between them,
    // outputs wide and tall enough to show every part of the lap and both
    // bubble columns near their edges, and one the plate fills without a
    // resize.
    for (const auto& [w, h] : {std::pair{320, 200}, std::pair{400, 100}, std::pair{160, 400}, std::pair{333, 187},
                                std::pair{1920, 200}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Scene moving(w, h), whole(w, h);
        Surface a = Surface::opaque(w, h), b = Surface::opaque(w, h);
        const double dt = 1.0 / 30;
        for (int i = 0; i < 26 * 30 + 15; ++i) {
            const bool compared = i % 53 == 0;
            moving.step(a, i * dt, dt);
            if (compared) whole.repaint();
            whole.step(b, i * dt, dt);
            if (!compared) continue;
            ASSERT_EQ(differing_pixels(a, b), 0) << "frame " << i;
            EXPECT_EQ(whole.changed_count(), 1);
            // After the first frame the changed parts are a small share of the
            // screen, unless the screen is so flat that the fish spans its height.
            long area = 0;
            for (int k = 0; k < moving.changed_count(); ++k)
                area += long(moving.changed()[k].w) * moving.changed()[k].h;
            if (i > 0 && w < 4 * h) EXPECT_LT(area, long(w) * h) << "frame " << i;
        }
    }
}

// Whatever the output's shape, every box the fish and the bubbles draw into
// over two laps lies within what they say they reach, which is all of the
// background a scene keeps after its first paint.
TEST(Scene, FishAndBubblesStayWithinTheirReach)
{
    auto inside = [](const Rect& r, const Rect& outer) {
        return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
    };
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 1080}, std::pair{1080, 1920}, std::pair{1366, 768},
                                std::pair{64, 48}, std::pair{7680, 4320}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Scene scene(w, h);
        const Rect fish = scene.fish().reach();
        const auto columns = scene.bubbles().reach();
        auto in_a_column = [&](const Rect& r) {
            for (const Rect& c : columns)
                if (inside(r, c)) return true;
            return false;
        };
        // Not the whole output: what lies outside is never painted over.
        long area = long(fish.w) * fish.h;
        for (const Rect& c : columns) area += long(c.w) * c.h;
        EXPECT_LT(area, long(w) * h);
        Surface screen = Surface::opaque(w, h);
        const double dt = 1.0 / 30;
        for (int i = 0; i < 2 * 26 * 30; ++i) {
            const double t = i * dt;
            scene.fish().step(screen, t);
            ASSERT_TRUE(inside(scene.fish().drawn(), fish)) << "t = " << t;
            scene.bubbles().step(screen, t, dt);
            for (const Bubble& b : scene.bubbles().bubbles())
                ASSERT_TRUE(in_a_column(scene.bubbles().box(b, t))) << "t = " << t;
        }
    }
}

// A scene that owns its images outright paints the whole output once and
// then lets the photograph go; it draws exactly what a scene sharing the
// images draws.
TEST(Scene, ASceneThatOwnsItsImagesDrawsTheSameAndPaintsWholeOnce)
{
    const int w = 960, h = 540;
    const Artwork shared(ANY_SCALE);
    Scene kept(shared, w, h), once(Artwork(Framing::cover(w, h).scale()), w, h);
    Surface a = Surface::opaque(w, h), b = Surface::opaque(w, h);
    const double dt = 1.0 / 30;
    for (int i = 0; i < 200; ++i) {
        kept.step(a, 4 + i * dt, dt);
        once.step(b, 4 + i * dt, dt);
        if (i % 40 == 0) ASSERT_EQ(differing_pixels(a, b), 0) << "frame " << i;
    }
    EXPECT_THROW(once.repaint(), std::logic_error);
    EXPECT_NO_THROW(kept.repaint());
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

// An output of no pixels has no scene, however the scene is built: its size
// is refused before any arithmetic on it.
TEST(Scene, RefusesSizesBelowOnePixel)
{
    const Artwork shared(ANY_SCALE);
    const std::pair<int, int> sizes[] = {{0, 0}, {0, 540}, {960, 0}, {-1, 540}, {960, -5}};
    for (const auto& [w, h] : sizes) {
        EXPECT_THROW(Framing::cover(w, h), std::invalid_argument) << w << "x" << h;
        EXPECT_THROW((Scene{shared, w, h}), std::invalid_argument) << w << "x" << h;
        EXPECT_THROW((Scene{w, h}), std::invalid_argument) << w << "x" << h;
    }
    EXPECT_NO_THROW((Scene{shared, 1, 1}));
}
