// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include "scene/bowl_plate.h"
#include "surface/surface.h"

namespace marivell {

// One bubble: plate pixels for x, y and r; plate pixels per second for vy;
// radians for ph.
struct Bubble {
    double x = 0;   // the middle of its sideways sway
    double y = 0;   // current height
    double vy = 0;  // rising speed
    double r = 0;   // radius
    double ph = 0;  // phase of the sway
};

constexpr int BUBBLE_COUNT = 9;
constexpr std::uint32_t BUBBLE_SEED = 4242;
constexpr double WRAP_Y = 300.0;     // bubbles vanish at the water line
constexpr double RESTART_Y = 1004.0; // and start again at the bottom

// Nine rings rising from two sources on the bottom of the bowl. Each is
// written into a small transparent tile that is blended over the plate
// once; bubbles whose boxes meet share one tile, so that a later ring
// overwrites an earlier one there exactly as in one overlay of the whole
// screen.
class Bubbles {
public:
    static constexpr std::array<Point, 2> SRC{{{472.0, 1004.0}, {1184.0, 998.0}}};

    explicit Bubbles(const BowlPlate& plate);

    void step(Surface& screen, double t, double dt);

    // The screen rectangles the last step blended, apart from each other.
    const Rect* drawn() const { return drawn_.data(); }
    int drawn_count() const { return drawn_count_; }

    const std::array<Bubble, BUBBLE_COUNT>& bubbles() const { return bs_; }
    std::array<Bubble, BUBBLE_COUNT>& bubbles() { return bs_; }

    // The starting states, the same on every run.
    static std::array<Bubble, BUBBLE_COUNT> seeded();
    // Moves a bubble up by dt seconds, back to the bottom once past the top.
    static void rise(Bubble& b, double dt);
    static int screen_radius(double r, double scale);
    static int ring_alpha(double r);
    // Writes one bubble's ring and highlight for frame time t into
    // `overlay`, whose top-left corner lies at `origin` on the screen;
    // returns the screen box that holds every pixel written.
    Rect draw(Surface& overlay, const Bubble& b, double t, Point origin = {}) const;
    // That box alone.
    Rect box(const Bubble& b, double t) const;
    // Screen boxes, one per source, that hold every box any step draws,
    // however long the run.
    std::array<Rect, SRC.size()> reach() const;

private:
    const BowlPlate& plate_;
    std::array<Bubble, BUBBLE_COUNT> bs_;
    // Large enough for all nine boxes laid side by side, so for any group
    // of boxes that meet.
    Surface tile_;
    // The groups drawn this frame, as screen rectangles that do not
    // overlap, so that each pixel is blended once.
    std::array<Rect, BUBBLE_COUNT> drawn_{};
    int drawn_count_ = 0;
};

}  // namespace marivell
