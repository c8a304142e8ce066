// SPDX-License-Identifier: MIT
#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "scene/fish.h"
#include "surface/surface.h"

namespace marivell {

// The scale of a view whose size nobody can foresee, such as a host's
// window, which its owner may make as large as it likes.
constexpr double ANY_SCALE = std::numeric_limits<double>::infinity();

// The two images, each read and decoded once, shared read-only by every
// view built from them: a view rebuilt at a new size reads no file.
class Artwork {
public:
    // Decodes plate.png and fish.png at once, the fish on a second thread.
    // `largest_scale` is the most screen pixels per plate pixel that any view
    // built from this artwork will have: where even that view draws the fish
    // at half the sheet's size or less, its frames are kept at half size.
    explicit Artwork(double largest_scale = ANY_SCALE);

    // The photograph, opaque, as the file holds it.
    const Surface& plate() const { return plate_; }
    // The fish's frames: full size, or halved.
    const FishSheet& fish() const { return fish_; }
    // The frames a view of `scale` draws from: halved ones are made the
    // first time a view needs them and kept for the views after it, so a
    // window resized back and forth halves nothing again.
    const FishSheet& fish_for(double scale) const;

    // The images themselves, for a run that builds one view only: taken
    // out of the artwork, each can go as soon as that view has drawn from it.
    Surface take_plate() { return std::move(plate_); }
    FishSheet take_fish() { return std::move(fish_); }

private:
    Surface plate_;
    FishSheet fish_;
    mutable std::mutex halving_;
    mutable std::unique_ptr<FishSheet> halved_;
};

}  // namespace marivell
