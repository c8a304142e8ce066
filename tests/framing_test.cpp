// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "scene/bowl_plate.h"

using namespace marivell;

namespace {

struct CropCase {
    int w, h;
    Rect crop;
    double scale;
};

// Each row can be checked by hand: cover scale, crop centred on the bowl,
// clamped to the photograph, lifted to the rim when there is slack.
const CropCase CROPS[] = {
    {1920, 1080, {0, 90, 1920, 1080}, 1.0},
    {1280, 720, {0, 90, 1920, 1080}, 2.0 / 3},
    {1100, 640, {0, 90, 1920, 1117}, 1100.0 / 1920},  // crop width computes a hair above 1920
    {1920, 1200, {0, 60, 1920, 1200}, 1.0},           // 80 rows of slack: centred, not lifted
    {1280, 1024, {150, 0, 1600, 1280}, 0.8},
    {1024, 768, {96, 0, 1706, 1280}, 1024.0 / 1706},
    {3440, 1440, {0, 90, 1920, 803}, 3440.0 / 1920},
    {324, 216, {0, 0, 1919, 1280}, 324.0 / 1919},     // a hair below 1920 truncates to 1919
};

}  // namespace

TEST(Framing, CropTable)
{
    for (const CropCase& c : CROPS) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Framing f = Framing::cover(c.w, c.h);
        EXPECT_EQ(f.crop.x, c.crop.x);
        EXPECT_EQ(f.crop.y, c.crop.y);
        EXPECT_EQ(f.crop.w, c.crop.w);
        EXPECT_EQ(f.crop.h, c.crop.h);
        EXPECT_DOUBLE_EQ(f.scale(), c.scale);
    }
}

TEST(Framing, WideScreensKeepTheRimAndFullWidth)
{
    for (auto [w, h] : {std::pair{1920, 1080}, {1280, 720}, {2560, 1440}, {3840, 2160}, {1366, 768}}) {
        const Framing f = Framing::cover(w, h);
        EXPECT_EQ(f.crop.x, 0) << w << "x" << h;
        EXPECT_LE(f.crop.y, RIM_TOP) << w << "x" << h;
        EXPECT_GE(f.crop.w, PW - 1) << w << "x" << h;
    }
}

TEST(Framing, ToScreen)
{
    const Framing f = Framing::cover(1920, 1080);
    const Point p = f.to_screen(950, 640);
    EXPECT_DOUBLE_EQ(p.x, 950);
    EXPECT_DOUBLE_EQ(p.y, 550);
    // The crop's corners land on the output's corners at any size.
    const Framing g = Framing::cover(1024, 768);
    const Point tl = g.to_screen(g.crop.x, g.crop.y);
    const Point br = g.to_screen(g.crop.x + g.crop.w, g.crop.y + g.crop.h);
    EXPECT_DOUBLE_EQ(tl.x, 0);
    EXPECT_DOUBLE_EQ(tl.y, 0);
    EXPECT_DOUBLE_EQ(br.x, 1024);
    EXPECT_DOUBLE_EQ(br.y, 768);
}

// However extreme the output's shape, the crop keeps at least one plate
// pixel each way, inside the plate, so every mapping stays finite.
TEST(Framing, ExtremeShapesKeepAWholePixel)
{
    const CropCase rows[] = {
        {3841, 2, {0, 90, 1920, 1}, 3841.0 / 1920},
        {16383, 1, {0, 90, 1920, 1}, 16383.0 / 1920},
        {1, 16383, {949, 0, 1, 1280}, 1.0},
        {2, 3000, {949, 0, 1, 1280}, 2.0},
        {1, 1, {310, 0, 1280, 1280}, 1.0 / 1280},
    };
    for (const CropCase& c : rows) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Framing f = Framing::cover(c.w, c.h);
        EXPECT_EQ(f.crop.x, c.crop.x);
        EXPECT_EQ(f.crop.y, c.crop.y);
        EXPECT_EQ(f.crop.w, c.crop.w);
        EXPECT_EQ(f.crop.h, c.crop.h);
        EXPECT_DOUBLE_EQ(f.scale(), c.scale);
    }
    for (auto [w, h] : {std::pair{1, 1}, {3841, 2}, {16383, 1}, {1, 16383}, {2, 3000}, {16384, 16384},
                        {16384, 1}, {1, 16384}, {7, 16384}, {16384, 3}}) {
        const Framing f = Framing::cover(w, h);
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_GE(f.crop.w, 1);
        EXPECT_GE(f.crop.h, 1);
        EXPECT_GE(f.crop.x, 0);
        EXPECT_GE(f.crop.y, 0);
        EXPECT_LE(f.crop.x + f.crop.w, PW);
        EXPECT_LE(f.crop.y + f.crop.h, PH);
        const Point p = f.to_screen(BOWL_C.x, BOWL_C.y);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(f.scale()));
    }
}
