// SPDX-License-Identifier: MIT
#include "scene/artwork.h"

#include <future>

#include "scene/bowl_plate.h"

namespace marivell {

Artwork::Artwork(double largest_scale)
{
    // The two files do not depend on each other. Should the plate fail, the
    // fish's work is waited for and dropped, and the plate's message is the
    // one the user sees.
    auto fish = std::async(std::launch::async, [largest_scale] { return FishSheet::read(largest_scale); });
    plate_ = BowlPlate::load();
    fish_ = fish.get();
}

const FishSheet& Artwork::fish_for(double scale) const
{
    if (!fish_.halves_for(scale)) return fish_;
    const std::lock_guard<std::mutex> lock(halving_);
    if (!halved_) halved_ = std::make_unique<FishSheet>(fish_.halved());
    return *halved_;
}

}  // namespace marivell
