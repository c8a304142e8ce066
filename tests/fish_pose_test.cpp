// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "scene/fish.h"

using namespace marivell;

namespace {

struct PoseCase {
    double t;
    double phi;
    double x, y;
    int facing;
    int phase;
    double q;
    int alpha;  // -1: drawn without an overall alpha
};

const PoseCase POSES[] = {
    {0, 0, 950, 755, +1, 0, 1, -1},
    {2, 0.4833, 1088.49, 741.83, +1, 3, 1, -1},
    {7.5, 1.8125, 1239.34, 612.48, -1, 3, 0.579, 249},
    {13, M_PI, 950, 525, -1, 4, 1, 232},
    {19.5, 3 * M_PI / 2, 652, 640, -1, 2, 0.2, 255},  // a side point computes a hair behind
    {24, 5.7999, 811.51, 741.83, +1, 4, 1, -1},
    {28, 0.4833, 1088.49, 741.83, +1, 3, 1, -1},
    {-1, 6.0415, 950 + 298 * std::sin(6.0415), 640 + 115 * std::cos(6.0415), +1, 3, 1, -1},
};

}  // namespace

TEST(FishPose, Table)
{
    for (const PoseCase& c : POSES) {
        SCOPED_TRACE("t = " + std::to_string(c.t));
        const FishPose p = FishPose::at(c.t, 720, 1.0);
        EXPECT_NEAR(p.phi, c.phi, 1e-4);
        EXPECT_NEAR(p.x, c.x, 0.01);
        EXPECT_NEAR(p.y, c.y, 0.01);
        EXPECT_EQ(p.facing, c.facing);
        EXPECT_EQ(p.phase, c.phase);
        EXPECT_NEAR(p.q, c.q, 1e-3);
        EXPECT_EQ(p.alpha, c.alpha);
    }
}

TEST(FishPose, SizeRollAndBob)
{
    const FishPose front = FishPose::at(0, 720, 1.0);
    EXPECT_DOUBLE_EQ(front.zoom, 605.0 / 720);
    EXPECT_NEAR(front.roll, 4.0 * std::sin(0.6), 1e-9);  // about 2.26 degrees
    EXPECT_NEAR(front.bob, 2.5 * std::sin(1.3), 1e-9);   // about 2.41 plate pixels
    const FishPose back = FishPose::at(13, 720, 1.0);
    EXPECT_NEAR(back.zoom / front.zoom, 0.8, 1e-12);
    // The plate's scale reaches the zoom.
    EXPECT_DOUBLE_EQ(FishPose::at(0, 720, 2.0 / 3).zoom, front.zoom * 2 / 3);
}

TEST(FishPose, RepeatsEveryLap)
{
    for (double t : {2.0, 7.5, 13.0, 19.5, 24.0, 0.123, 100.7}) {
        const FishPose a = FishPose::at(t, 700, 0.75), b = FishPose::at(t + LAP_T, 700, 0.75);
        EXPECT_NEAR(a.x, b.x, 1e-9) << t;
        EXPECT_NEAR(a.y, b.y, 1e-9) << t;
        EXPECT_NEAR(a.zoom, b.zoom, 1e-12) << t;
        EXPECT_EQ(a.phase, b.phase) << t;
        EXPECT_EQ(a.facing, b.facing) << t;
        EXPECT_NEAR(a.q, b.q, 1e-9) << t;
        EXPECT_EQ(a.alpha, b.alpha) << t;
        EXPECT_NEAR(a.roll, b.roll, 1e-6) << t;
        EXPECT_NEAR(a.bob, b.bob, 1e-6) << t;
    }
}

TEST(FishPose, AnyTimeGivesAnAngleAndAFrame)
{
    for (double t : {-1e6, -26.0, -1e-12, -1e-20, 1e9, 0.17105263}) {
        const FishPose p = FishPose::at(t, 720, 1.0);
        EXPECT_GE(p.phi, 0) << t;
        EXPECT_LT(p.phi, 2 * M_PI) << t;
        EXPECT_GE(p.phase, 0) << t;
        EXPECT_LT(p.phase, PHASES) << t;
    }
}

TEST(FishPose, SqueezeIsNarrowestWhereTheFrameSetChanges)
{
    // Walk the lap: the facing flips only where the squeeze is near 0.2.
    int flips = 0;
    FishPose prev = FishPose::at(0, 720, 1.0);
    for (int i = 1; i <= 26000; ++i) {
        const FishPose p = FishPose::at(i * 0.001, 720, 1.0);
        if (p.facing != prev.facing) {
            ++flips;
            EXPECT_LT(std::min(p.q, prev.q), 0.2 + 1e-4) << "t = " << i * 0.001;
        }
        prev = p;
    }
    EXPECT_EQ(flips, 2);
}

TEST(FishPlacement, BoxFollowsTheSteps)
{
    // At t = 13 on 1920x1080: no squeeze, centred on the far point.
    const Framing f = Framing::cover(1920, 1080);
    const FishPose p = FishPose::at(13, 720, f.scale());
    const FishPlacement pl = FishPlacement::of(p, 720, 360, f);
    int rw, rh;
    Surface::rotated_size(720, 360, p.roll, p.zoom, rw, rh);
    EXPECT_EQ(pl.box.w, rw);
    EXPECT_EQ(pl.box.h, rh);
    const Point c = f.to_screen(p.x, p.y + p.bob);
    EXPECT_EQ(pl.box.x, static_cast<int>(c.x - rw / 2.0));
    EXPECT_EQ(pl.box.y, static_cast<int>(c.y - rh / 2.0));
    // The centre of the box maps back to the centre of the frame.
    double fx, fy;
    pl.to_frame.apply(pl.box.x + rw / 2.0, pl.box.y + rh / 2.0, fx, fy);
    EXPECT_NEAR(fx, 360, 1e-6);
    EXPECT_NEAR(fy, 180, 1e-6);

    // At a side point the width is squeezed to a fifth, truncated.
    const FishPose s = FishPose::at(19.5, 720, f.scale());
    const FishPlacement sq = FishPlacement::of(s, 720, 360, f);
    EXPECT_EQ(sq.box.w, std::max(2, static_cast<int>(sq.turned_w * s.q)));
}

// Months and years into a run the pose is still the table's. The lap angle,
// place, frame, squeeze and opacity come out exactly (t mod LAP_T is exact
// for these t); roll and bob are sines of angles that grow with t, so they
// carry the rounding of t itself: they are held to 1e-13 of t, a
// millionth of a degree or plate pixel at t = 10^7 s.
TEST(FishPose, TableHoldsLapsLater)
{
    // 384616 laps are a little over 10^7 s (four months), 38461539 about
    // 10^9 s (thirty years), 3846153847 about 10^11 s.
    for (const double k : {1.0, 384616.0, 38461539.0, 3846153847.0}) {
        for (const PoseCase& c : POSES) {
            if (c.t < 0) continue;  // tail steps truncate toward zero: before 0 they count the other way
            const double t = c.t + k * LAP_T;
            SCOPED_TRACE("t = " + std::to_string(c.t) + " + " + std::to_string(k) + " laps");
            const FishPose a = FishPose::at(c.t, 720, 1.0), p = FishPose::at(t, 720, 1.0);
            EXPECT_EQ(p.phi, a.phi);
            EXPECT_EQ(p.x, a.x);
            EXPECT_EQ(p.y, a.y);
            EXPECT_EQ(p.zoom, a.zoom);
            EXPECT_EQ(p.facing, c.facing);
            EXPECT_EQ(p.phase, c.phase);
            EXPECT_EQ(p.q, a.q);
            EXPECT_EQ(p.alpha, c.alpha);
            const double tolerance = 1e-13 * std::fabs(t);
            EXPECT_NEAR(p.roll, a.roll, tolerance);
            EXPECT_NEAR(p.bob, a.bob, tolerance);
        }
    }
}

// Far beyond any run, a time still gives a finite pose and a frame index,
// where a whole count of tail steps would no longer fit in an integer.
TEST(FishPose, FiniteForAnyFiniteTime)
{
    for (double t : {1e7, 1e12, 1e17, 1e19, 1e300, -1e19, -1e300}) {
        const FishPose p = FishPose::at(t, 720, 1.0);
        SCOPED_TRACE(t);
        EXPECT_GE(p.phase, 0);
        EXPECT_LT(p.phase, PHASES);
        for (double v : {p.phi, p.x, p.y, p.zoom, p.q, p.roll, p.bob}) EXPECT_TRUE(std::isfinite(v)) << v;
        const FishPlacement pl = FishPlacement::of(p, 720, 432, Framing::cover(1920, 1080));
        EXPECT_GT(pl.box.w, 0);
        EXPECT_GT(pl.box.h, 0);
    }
}
