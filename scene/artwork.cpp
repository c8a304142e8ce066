// SPDX-License-Identifier: MIT
#include "scene/artwork.h"

#include <future>

#include "scene/bowl_plate.h"
#include "scene/fish.h"

namespace marivell {

Artwork::Artwork(double largest_scale)
{
    // The two files do not depend on each other. Should the plate fail, the
    // fish's work is waited for and dropped, and the plate's message is the
    // one the user sees.
    auto frames = std::async(std::launch::async, [this, largest_scale] {
        return FishFrames::read_frames(largest_scale, fw_, fh_);
    });
    plate_ = BowlPlate::load();
    frames_ = frames.get();
}

}  // namespace marivell
