// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/saver.h"

using namespace marivell;

// Feeds ExitWatch pointer positions, presses and a quit and checks whether it still reports
// running, then checks the limit that frame_dt puts on a frame's time step.
TEST(ExitWatch, MotionRules)
{
    struct Move {
        int x, y;
        double t;
        bool running_after;
    };
    // Distance is taken from the anchor, on each axis, not from the previous position: 100, 103,
    // 105, 107 moves in small steps but ends 7 away. Motion up to 0.6 s sets no anchor.
    const struct {
        const char* what;
        std::vector<Move> moves;
    } cases[] = {
        {"motion in the grace is ignored", {{0, 0, 0.3, true}, {500, 500, 0.5, true}}},
        {"the first motion after the grace anchors, however far", {{0, 0, 0.3, true}, {900, 900, 0.7, true}}},
        {"six pixels on each axis is allowed", {{100, 100, 1.0, true}, {106, 94, 1.1, true}, {94, 106, 1.2, true}}},
        {"seven on one axis ends it", {{100, 100, 1.0, true}, {107, 100, 1.1, false}}},
        {"seven the other way too", {{100, 100, 1.0, true}, {100, 93, 1.1, false}}},
        {"a slow drift ends it", {{100, 100, 1.0, true}, {103, 100, 5, true}, {105, 100, 50, true}, {107, 100, 500, false}}},
        {"exactly at the grace is still grace", {{0, 0, 0.6, true}, {300, 0, 0.61, true}, {307, 0, 0.7, false}}},
    };
    for (const auto& c : cases) {
        // The anchor lives in the watch, so each row needs a new one.
        ExitWatch w;
        for (const Move& m : c.moves) {
            w.motion(m.x, m.y, m.t);
            EXPECT_EQ(w.running(), m.running_after) << c.what << " at t = " << m.t;
        }
    }
}

TEST(ExitWatch, KeysButtonsAndQuit)
{
    ExitWatch a, b;
    a.key_or_button();
    b.quit();
    EXPECT_FALSE(a.running());
    EXPECT_FALSE(b.running());
    EXPECT_TRUE(ExitWatch().running());
}

TEST(FrameDt, CappedAtFiftyMilliseconds)
{
    // 200 ms would be 0.2 s.
    EXPECT_DOUBLE_EQ(frame_dt(200), 0.05);
    EXPECT_DOUBLE_EQ(frame_dt(33), 0.033);
    EXPECT_DOUBLE_EQ(frame_dt(0), 0.0);
}
