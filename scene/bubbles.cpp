// SPDX-License-Identifier: MIT
#include "scene/bubbles.h"

#include <algorithm>
#include <cmath>

#include "scene/random.h"

namespace marivell {

namespace {

constexpr double SWAY = 5.0;        // plate pixels to either side
constexpr double SWAY_RATE = 1.3;   // radians per second

bool overlaps(const Rect& a, const Rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

std::array<Bubble, BUBBLE_COUNT> Bubbles::seeded()
{
    Random rng{BUBBLE_SEED};
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * rng.next(); };
    std::array<Bubble, BUBBLE_COUNT> bs;
    for (int i = 0; i < BUBBLE_COUNT; ++i) {
        const Point& src = SRC[i % 2];
        Bubble& b = bs[i];
        // The draws are made in this order on purpose: it fixes which number
        // lands where.
        b.x = src.x + between(-16, 16);
        b.y = src.y - between(0, 420);
        b.vy = 26.0 + 15.0 * rng.next();
        b.r = 1.6 + 2.8 * rng.next();
        b.ph = between(0, 6.28);
    }
    return bs;
}

void Bubbles::rise(Bubble& b, double dt)
{
    b.y -= b.vy * dt;
    if (b.y < WRAP_Y) b.y = RESTART_Y;
}

int Bubbles::screen_radius(double r, double scale) { return std::max(1, static_cast<int>(r * scale)); }

int Bubbles::ring_alpha(double r) { return 58 + static_cast<int>(10 * r); }

namespace {

// A box holds the ring, whose pixels lie within its radius plus half a
// pixel, and the highlight next to it.
constexpr int BOX_MARGIN = 2;

int box_side(int radius) { return 2 * radius + 2 * BOX_MARGIN + 1; }

Surface tile_for(const std::array<Bubble, BUBBLE_COUNT>& bs, double scale)
{
    int side = 0;
    for (const Bubble& b : bs) side += box_side(Bubbles::screen_radius(b.r, scale));
    return Surface::overlay(side, side);
}

bool contains(const Rect& outer, const Rect& inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

}  // namespace

Bubbles::Bubbles(const BowlPlate& plate) : plate_(plate), bs_(seeded()), tile_(tile_for(bs_, plate.scale())) {}

std::array<Rect, Bubbles::SRC.size()> Bubbles::reach() const
{
    // Each bubble keeps the column above its source and rises from the
    // bottom to the water line; a pixel more each way for the rounding of
    // its box.
    std::array<Rect, SRC.size()> columns{};
    for (int i = 0; i < BUBBLE_COUNT; ++i) {
        const Bubble& b = bs_[i];
        const Point a = plate_.to_screen(b.x - SWAY, WRAP_Y), c = plate_.to_screen(b.x + SWAY, RESTART_Y);
        const int edge = screen_radius(b.r, plate_.scale()) + BOX_MARGIN + 1;
        const Rect column{int(std::floor(a.x)) - edge, int(std::floor(a.y)) - edge,
                          int(std::ceil(c.x - a.x)) + 2 * edge + 1, int(std::ceil(c.y - a.y)) + 2 * edge + 1};
        Rect& all = columns[i % SRC.size()];
        all = all.w > 0 ? bounding(all, column) : column;
    }
    return columns;
}

Rect Bubbles::box(const Bubble& b, double t) const
{
    const Point c = plate_.to_screen(b.x + SWAY * std::sin(t * SWAY_RATE + b.ph), b.y);
    const int radius = screen_radius(b.r, plate_.scale());
    return {static_cast<int>(c.x) - radius - BOX_MARGIN, static_cast<int>(c.y) - radius - BOX_MARGIN,
            box_side(radius), box_side(radius)};
}

Rect Bubbles::draw(Surface& overlay, const Bubble& b, double t, Point origin) const
{
    const Point c = plate_.to_screen(b.x + SWAY * std::sin(t * SWAY_RATE + b.ph), b.y);
    const int radius = screen_radius(b.r, plate_.scale());
    const int a = ring_alpha(b.r);
    const int ox = static_cast<int>(origin.x), oy = static_cast<int>(origin.y);
    overlay.circle({205, 228, 238, static_cast<std::uint8_t>(a)}, static_cast<int>(c.x) - ox,
                   static_cast<int>(c.y) - oy, radius, 1);
    overlay.circle({235, 248, 252, static_cast<std::uint8_t>(std::min(150, a + 40))},
                   static_cast<int>(c.x - 0.3 * radius) - ox, static_cast<int>(c.y - 0.3 * radius) - oy, 1, 0);
    return box(b, t);
}

void Bubbles::step(Surface& screen, double t, double dt)
{
    std::array<Rect, BUBBLE_COUNT> boxes;
    drawn_count_ = 0;
    for (int k = 0; k < BUBBLE_COUNT; ++k) {
        rise(bs_[k], dt);
        Rect group = boxes[k] = box(bs_[k], t);
        // A box that meets earlier groups joins them into one.
        for (int i = 0; i < drawn_count_;) {
            if (overlaps(group, drawn_[i])) {
                group = bounding(group, drawn_[i]);
                drawn_[i] = drawn_[--drawn_count_];
                i = 0;
            } else {
                ++i;
            }
        }
        drawn_[drawn_count_++] = group;
    }
    // Each group is written into the tile in creation order, so a later
    // bubble overwrites an earlier one where they meet, and blended once.
    for (int i = 0; i < drawn_count_; ++i) {
        const Rect& g = drawn_[i];
        tile_.clear({0, 0, g.w, g.h});
        for (int k = 0; k < BUBBLE_COUNT; ++k)
            if (contains(g, boxes[k])) draw(tile_, bs_[k], t, {double(g.x), double(g.y)});
        screen.blit(tile_, {0, 0, g.w, g.h}, g.x, g.y);
    }
}

}  // namespace marivell
