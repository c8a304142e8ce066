#include <gtest/gtest.h>

#include "scene/bubbles.h"
#include "scene/random.h"

using namespace marivell;

TEST(Random, MatchesTheKeyedReferenceStream)
{
    // The first doubles of mt19937ar keyed with {4242}, as genrand_res53
    // gives them; they fix the first bubble below.
    Random rng{4242};
    const double x = 472.0 + (-16 + 32 * rng.next());
    const double y = 1004.0 - 420 * rng.next();
    EXPECT_NEAR(x, 483.598, 5e-4);
    EXPECT_NEAR(y, 829.409, 5e-4);
    // A different key gives a different stream.
    Random other{4243};
    Random again{4242};
    EXPECT_NE(other.next(), again.next());
}

TEST(Bubbles, SeededStart)
{
    const auto bs = Bubbles::seeded();
    EXPECT_NEAR(bs[0].x, 483.598, 5e-4);
    EXPECT_NEAR(bs[0].y, 829.409, 5e-4);
    EXPECT_NEAR(bs[0].vy, 26.427, 5e-4);
    EXPECT_NEAR(bs[0].r, 2.693, 5e-4);
    EXPECT_NEAR(bs[0].ph, 2.016, 5e-4);
    EXPECT_EQ(Bubbles::ring_alpha(bs[0].r), 84);
    // Every bubble starts within its ranges, sources alternating.
    for (int i = 0; i < BUBBLE_COUNT; ++i) {
        const Point& src = Bubbles::SRC[i % 2];
        EXPECT_GE(bs[i].x, src.x - 16) << i;
        EXPECT_LT(bs[i].x, src.x + 16) << i;
        EXPECT_LE(bs[i].y, src.y) << i;
        EXPECT_GT(bs[i].y, src.y - 420) << i;
        EXPECT_GE(bs[i].vy, 26.0) << i;
        EXPECT_LT(bs[i].vy, 41.0) << i;
        EXPECT_GE(bs[i].r, 1.6) << i;
        EXPECT_LT(bs[i].r, 4.4) << i;
    }
    // The same on every run.
    EXPECT_EQ(Bubbles::seeded()[8].ph, bs[8].ph);
}

TEST(Bubbles, Rise)
{
    struct Case {
        double y, vy, dt, after;
    } cases[] = {
        {301, 30, 0.05, RESTART_Y},  // passes the water line: back to the bottom
        {500, 30, 0.05, 498.5},
        {500, 30, 0.0, 500},         // no time, no rise
        {300.5, 10, 0.05, 300},      // exactly at the line stays
    };
    for (const Case& c : cases) {
        Bubble b{1184, c.y, c.vy, 2, 0};
        Bubbles::rise(b, c.dt);
        EXPECT_DOUBLE_EQ(b.y, c.after) << c.y;
        EXPECT_DOUBLE_EQ(b.x, 1184);  // wrapping keeps the path
    }
}

TEST(Bubbles, ScreenRadiusAndAlpha)
{
    EXPECT_EQ(Bubbles::screen_radius(1.6, 1.0), 1);
    EXPECT_EQ(Bubbles::screen_radius(4.3, 2.0), 8);
    EXPECT_EQ(Bubbles::screen_radius(1.6, 0.3), 1);  // never below one pixel
    EXPECT_EQ(Bubbles::ring_alpha(1.6), 74);
    EXPECT_EQ(Bubbles::ring_alpha(4.39), 101);
}
