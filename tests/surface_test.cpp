// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>

#include "surface/surface.h"

using namespace marivell;

namespace {

// A small sprite whose every pixel tells where it is: red grows to the
// right, green downwards; alpha falls off towards the left edge.
Surface gradient_sprite(int w, int h)
{
    Surface s = Surface::overlay(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.circle({std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1)), 90,
                      std::uint8_t(55 + x * 200 / (w - 1))},
                     x, y, 0, 0);
    return s;
}

void expect_near(Color got, Color want, int tol, const std::string& where)
{
    EXPECT_LE(std::abs(got.r - want.r), tol) << where;
    EXPECT_LE(std::abs(got.g - want.g), tol) << where;
    EXPECT_LE(std::abs(got.b - want.b), tol) << where;
    EXPECT_LE(std::abs(got.a - want.a), tol) << where;
}

}  // namespace

TEST(Surface, CircleWritesWithoutBlending)
{
    Surface s = Surface::overlay(20, 20);
    // Faint colours lose a little precision to premultiplication, never alpha.
    s.circle({10, 20, 30, 40}, 10, 10, 3, 1);
    expect_near(s.pixel(13, 10), {10, 20, 30, 40}, 4, "ring right");
    expect_near(s.pixel(10, 7), {10, 20, 30, 40}, 4, "ring top");
    EXPECT_EQ(s.pixel(10, 7).a, 40);
    EXPECT_EQ(s.pixel(10, 10), (Color{0, 0, 0, 0}));  // a ring is hollow
    // Writing again replaces the colour, alpha included, rather than mixing.
    s.circle({200, 100, 50, 150}, 10, 10, 3, 1);
    expect_near(s.pixel(13, 10), {200, 100, 50, 150}, 1, "rewritten ring");
    s.circle({1, 2, 3, 255}, 10, 10, 2, 0);
    EXPECT_EQ(s.pixel(10, 10), (Color{1, 2, 3, 255}));  // a disc is filled
    // Circles that run off the surface are clipped, not a crash.
    s.circle({9, 9, 9, 255}, 0, 19, 5, 1);
    s.circle({9, 9, 9, 255}, -50, -50, 5, 0);
    EXPECT_EQ(s.pixel(5, 19), (Color{9, 9, 9, 255}));
}

TEST(Surface, HighlightReplacesRingThenOneBlend)
{
    // A bubble's highlight falls on its own ring: in the overlay the
    // highlight's colour wins, and the screen sees one blend of it.
    Surface overlay = Surface::overlay(9, 9);
    overlay.circle({205, 228, 238, 84}, 4, 4, 1, 1);
    overlay.circle({235, 248, 252, 124}, 3, 3, 1, 0);
    expect_near(overlay.pixel(3, 4), {235, 248, 252, 124}, 1, "overlay");

    Surface screen = Surface::opaque(9, 9);
    screen.blit(overlay, 0, 0);
    const Color got = screen.pixel(3, 4);
    // black under alpha 124: colour x 124 / 255
    expect_near(got, {std::uint8_t(235 * 124 / 255), std::uint8_t(248 * 124 / 255), std::uint8_t(252 * 124 / 255), 255}, 1, "screen");
    EXPECT_EQ(screen.pixel(8, 8), (Color{0, 0, 0, 255}));  // nothing drawn there: untouched
}

TEST(Surface, ViewsShareAndKeepTheirSource)
{
    Surface view;
    {
        Surface sheet = Surface::overlay(16, 4);
        view = sheet.sub({8, 0, 8, 4});
        view.circle({50, 60, 70, 255}, 0, 0, 0, 0);
        EXPECT_EQ(sheet.pixel(8, 0), (Color{50, 60, 70, 255}));
    }
    // The sheet's handle is gone; the view still reads its pixels.
    EXPECT_EQ(view.pixel(0, 0), (Color{50, 60, 70, 255}));
    Surface copy = view.copy();
    copy.circle({1, 1, 1, 255}, 0, 0, 0, 0);
    EXPECT_EQ(view.pixel(0, 0), (Color{50, 60, 70, 255}));
}

TEST(Surface, MirrorFlipsLeftToRightOnly)
{
    const Surface s = gradient_sprite(7, 5);
    const Surface m = s.mirror();
    ASSERT_EQ(m.width(), 7);
    ASSERT_EQ(m.height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(m.pixel(x, y), s.pixel(6 - x, y)) << x << "," << y;
}

TEST(Surface, MultiplyScalesEachChannel)
{
    Surface s = Surface::overlay(2, 1);
    s.circle({200, 100, 50, 255}, 0, 0, 0, 0);
    s.circle({200, 100, 50, 128}, 1, 0, 0, 0);
    s.multiply({196, 208, 232, 255});
    expect_near(s.pixel(0, 0), {154, 82, 45, 255}, 1, "opaque pixel");
    expect_near(s.pixel(1, 0), {154, 82, 45, 128}, 2, "alpha kept as it was");
    Surface o = Surface::opaque(1, 1);
    o.circle({255, 255, 255, 255}, 0, 0, 0, 0);
    o.multiply({128, 64, 0, 255});
    expect_near(o.pixel(0, 0), {128, 64, 0, 255}, 1, "opaque surface");
}

TEST(Surface, RotateAndZoom)
{
    const Surface s = gradient_sprite(40, 20);
    // No turn, no zoom: the same pixels.
    const Surface same = s.rotate_zoom(0, 1);
    ASSERT_EQ(same.width(), 40);
    ASSERT_EQ(same.height(), 20);
    for (int y = 0; y < 20; y += 3)
        for (int x = 0; x < 40; x += 3) expect_near(same.pixel(x, y), s.pixel(x, y), 1, "identity");
    // A quarter turn counter-clockwise: the right edge comes to the top.
    const Surface q = s.rotate_zoom(90, 1);
    ASSERT_EQ(q.width(), 20);
    ASSERT_EQ(q.height(), 40);
    expect_near(q.pixel(10, 0), s.pixel(39, 10), 2, "right edge on top");
    // A turned rectangle leaves transparent corners in its box.
    const Surface t = s.rotate_zoom(30, 0.5);
    int w, h;
    Surface::rotated_size(40, 20, 30, 0.5, w, h);
    EXPECT_EQ(t.width(), w);
    EXPECT_EQ(t.height(), h);
    EXPECT_EQ(w, 23);  // ceil(0.5 * (40 cos 30 + 20 sin 30)) = ceil(22.32)
    EXPECT_EQ(t.pixel(0, 0).a, 0);
    EXPECT_GT(t.pixel(w / 2, h / 2).a, 0);
}

TEST(Surface, ResizeAveragesWhenShrinking)
{
    // A one-pixel checkerboard of black and white becomes even grey.
    Surface s = Surface::opaque(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = (y & 1); x < 64; x += 2) s.circle({255, 255, 255, 255}, x, y, 0, 0);
    const Surface half = s.resize(16, 10);
    ASSERT_EQ(half.width(), 16);
    ASSERT_EQ(half.height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x) expect_near(half.pixel(x, y), {128, 128, 128, 255}, 12, "grey");
    // Enlarging a flat colour keeps it flat, to the edges.
    Surface flat = Surface::overlay(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) flat.circle({10, 200, 30, 120}, x, y, 0, 0);
    const Surface big = flat.resize(17, 9);
    expect_near(big.pixel(0, 0), {10, 200, 30, 120}, 2, "corner");
    expect_near(big.pixel(16, 8), {10, 200, 30, 120}, 2, "far corner");
}

TEST(Surface, BlitBlendsClipsAndFades)
{
    Surface screen = Surface::opaque(10, 10);
    Surface white = Surface::opaque(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) white.circle({255, 255, 255, 255}, x, y, 0, 0);
    screen.blit(white, -2, 8);  // only a 2x2 corner lands
    EXPECT_EQ(screen.pixel(0, 9), (Color{255, 255, 255, 255}));
    EXPECT_EQ(screen.pixel(2, 9), (Color{0, 0, 0, 255}));
    EXPECT_EQ(screen.pixel(0, 7), (Color{0, 0, 0, 255}));

    white.set_alpha(232);  // overall alpha fades even an opaque source
    screen.blit(white, 5, 0);
    expect_near(screen.pixel(5, 0), {232, 232, 232, 255}, 1, "faded");

    Surface half = Surface::overlay(1, 1);
    half.circle({255, 0, 0, 128}, 0, 0, 0, 0);
    half.set_alpha(128);
    screen.blit(half, 9, 9);
    expect_near(screen.pixel(9, 9), {64, 0, 0, 255}, 2, "alpha times overall alpha");
}
