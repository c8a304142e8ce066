#pragma once

#include "scene/bowl_plate.h"
#include "scene/bubbles.h"
#include "scene/fish.h"
#include "surface/surface.h"

namespace marivell {

// Everything drawn, in the order it is stacked: the photograph, the bubbles,
// the fish.
class Scene {
public:
    Scene(int w, int h);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void step(Surface& screen, double t, double dt);

    BowlPlate& plate() { return plate_; }
    Fish& fish() { return fish_; }
    Bubbles& bubbles() { return bubbles_; }

private:
    // Built in this order; the fish and the bubbles look through the plate.
    BowlPlate plate_;
    Fish fish_;
    Bubbles bubbles_;
};

}  // namespace marivell
