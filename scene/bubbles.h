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

// Nine rings rising from two sources on the bottom of the bowl, drawn into a
// transparent overlay that is blended over the plate once.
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
    // Writes one bubble's ring and highlight into `overlay` for frame time t;
    // returns a box that holds every pixel written.
    Rect draw(Surface& overlay, const Bubble& b, double t) const;

private:
    const BowlPlate& plate_;
    std::array<Bubble, BUBBLE_COUNT> bs_;
    Surface overlay_;
    // What the overlay holds this frame, as rectangles that do not overlap,
    // so that each overlay pixel is blended once.
    std::array<Rect, BUBBLE_COUNT> drawn_{};
    int drawn_count_ = 0;
};

}  // namespace marivell
