// SPDX-License-Identifier: MIT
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
    // All nine records, five draws each in the order x, y, vy, r, ph, as an
    // independent implementation of the same generator gives them (Python's
    // random module is mt19937ar keyed by init_by_array, with genrand_res53:
    // random.Random(4242)).
    const double reference[BUBBLE_COUNT][5] = {
        {483.5984260914171, 829.4086360682682, 26.426770256823197, 2.6927386362929635, 2.015808579681203},
        {1173.9171263016567, 790.6667290176836, 38.205099813920015, 2.0406691762531177, 3.603411194924655},
        {477.5014706793856, 953.6419454266894, 27.901653726300136, 1.9978032715882932, 2.115699086198212},
        {1173.4861122888988, 898.1549258624876, 36.32825457710803, 3.4713958573477894, 1.4676821287347164},
        {470.2582163956256, 620.6808766484484, 31.04687968686717, 2.4931104756557287, 1.0564974138523415},
        {1178.7593650036076, 848.6678408755329, 31.917916939068355, 2.498301387333067, 1.9282196961289388},
        {461.3681643830211, 751.4437275894044, 33.273231774712784, 2.833821548674228, 5.083736270115681},
        {1191.1541165935737, 797.1420006172987, 28.50569361920853, 3.3115599547700123, 5.719692784016784},
        {471.3778000540093, 617.8621795515478, 39.24608833732117, 3.6364538271586855, 5.193091185266254},
    };
    for (int i = 0; i < BUBBLE_COUNT; ++i) {
        EXPECT_DOUBLE_EQ(bs[i].x, reference[i][0]) << i;
        EXPECT_DOUBLE_EQ(bs[i].y, reference[i][1]) << i;
        EXPECT_DOUBLE_EQ(bs[i].vy, reference[i][2]) << i;
        EXPECT_DOUBLE_EQ(bs[i].r, reference[i][3]) << i;
        EXPECT_DOUBLE_EQ(bs[i].ph, reference[i][4]) << i;
    }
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
