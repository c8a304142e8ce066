// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <future>

#include "scene/artwork.h"
#include "scene/bowl_plate.h"
#include "scene/bubbles.h"
#include "scene/fish.h"
#include "surface/surface.h"

namespace marivell {

// Everything drawn, in the order it is stacked: the photograph, the bubbles,
// the fish.
class Scene {
public:
    // Builds everything that depends on the output's size from `art`, which
    // is only read, may be shared with other scenes, and must outlive the
    // scene.
    Scene(const Artwork& art, int w, int h);
    // The same from artwork that no other scene will use: each image goes
    // as soon as the scene has what it draws from it, the photograph after
    // the first step, so such a scene paints the whole output once only.
    Scene(Artwork&& art, int w, int h);
    // With artwork of its own, read for this size alone.
    Scene(int w, int h);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Draws one frame. The screen is taken to hold the previous frame, so
    // only what moved is painted again; the first step paints it whole.
    void step(Surface& screen, double t, double dt);
    // Makes the next step paint the whole screen. Not for a scene built
    // from artwork moved into it, once it has stepped.
    void repaint();

    // The parts of the screen the last step changed: the whole screen after
    // a full paint, else where the previous frame and this one drew.
    const Rect* changed() const { return changed_.data(); }
    int changed_count() const { return changed_count_; }

    BowlPlate& plate() { return plate_; }
    Fish& fish() { return fish_; }
    Bubbles& bubbles() { return bubbles_; }

private:
    Scene(Artwork&& art, PhotoUse use, int w, int h);
    Scene(Surface photo, PhotoUse use, int w, int h, PendingFrames fish);

    // Built in this order; the fish and the bubbles look through the plate.
    BowlPlate plate_;
    Fish fish_;
    Bubbles bubbles_;

    static constexpr int MAX_DRAWN = BUBBLE_COUNT + 1;
    bool painted_ = false;
    std::array<Rect, MAX_DRAWN> drawn_{};  // what this frame drew over the plate
    int drawn_count_ = 0;
    std::array<Rect, 2 * MAX_DRAWN> changed_{};
    int changed_count_ = 0;
};

}  // namespace marivell
