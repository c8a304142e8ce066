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

Rect merged(const Rect& a, const Rect& b)
{
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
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

Bubbles::Bubbles(const BowlPlate& plate)
    : plate_(plate), bs_(seeded()), overlay_(Surface::overlay(plate.framing().w, plate.framing().h))
{
}

Rect Bubbles::draw(Surface& overlay, const Bubble& b, double t) const
{
    const Point c = plate_.to_screen(b.x + SWAY * std::sin(t * SWAY_RATE + b.ph), b.y);
    const int radius = screen_radius(b.r, plate_.scale());
    const int a = ring_alpha(b.r);
    const int cx = static_cast<int>(c.x), cy = static_cast<int>(c.y);
    overlay.circle({205, 228, 238, static_cast<std::uint8_t>(a)}, cx, cy, radius, 1);
    overlay.circle({235, 248, 252, static_cast<std::uint8_t>(std::min(150, a + 40))},
                   static_cast<int>(c.x - 0.3 * radius), static_cast<int>(c.y - 0.3 * radius), 1, 0);
    return {cx - radius - 2, cy - radius - 2, 2 * radius + 5, 2 * radius + 5};
}

void Bubbles::step(Surface& screen, double t, double dt)
{
    // Only the rectangles drawn last frame hold anything: clearing them
    // makes the overlay fresh again without touching the rest.
    for (int i = 0; i < drawn_count_; ++i) overlay_.clear(drawn_[i]);
    drawn_count_ = 0;

    for (Bubble& b : bs_) {
        rise(b, dt);
        Rect box = draw(overlay_, b, t);
        // Keep the drawn rectangles apart, so each overlay pixel is blended
        // once: a box that meets earlier ones swallows them.
        for (int i = 0; i < drawn_count_;) {
            if (overlaps(box, drawn_[i])) {
                box = merged(box, drawn_[i]);
                drawn_[i] = drawn_[--drawn_count_];
                i = 0;
            } else {
                ++i;
            }
        }
        drawn_[drawn_count_++] = box;
    }
    for (int i = 0; i < drawn_count_; ++i) screen.blit(overlay_, drawn_[i], drawn_[i].x, drawn_[i].y);
}

}  // namespace marivell
