// SPDX-License-Identifier: MIT
// pixman helpers shared by the surface layer; nothing outside surface/ includes this.
#pragma once

#include <pixman.h>

#include <memory>

#include "surface/affine.h"

namespace marivell::detail {

struct ImageRelease {
    void operator()(pixman_image_t* img) const
    {
        if (img) pixman_image_unref(img);
    }
};
using ImagePtr = std::unique_ptr<pixman_image_t, ImageRelease>;

// Another handle on the same pixels, so that a transform or filter set for
// one drawing does not stay on the surface.
ImagePtr second_handle(pixman_image_t* img);

// Picks the filter for drawing an image that shrinks by `shrink_x` and
// `shrink_y` source pixels per target pixel: an area average where it
// shrinks, bilinear where it grows. Allocates; call it once per image.
void set_resample_filter(pixman_image_t* img, double shrink_x, double shrink_y);

// The map in pixman's 16.16 fixed point, as pixman itself stores it.
pixman_transform fixed_transform(const Affine& m);

// Sets the map from target coordinates to source coordinates.
void set_target_to_source(pixman_image_t* img, const Affine& target_to_source);

// A 1x1 alpha-only image repeated everywhere: the constant mask that gives a
// surface its overall alpha. Its one byte can be changed between draws.
struct AlphaMask {
    AlphaMask();
    // The image reads `bits` in place, so the mask never moves.
    AlphaMask(const AlphaMask&) = delete;
    AlphaMask& operator=(const AlphaMask&) = delete;
    void set(std::uint8_t a) { bits = a; }
    std::uint8_t get() const { return static_cast<std::uint8_t>(bits); }
    std::uint32_t bits = 255;
    ImagePtr image;
};

}  // namespace marivell::detail
