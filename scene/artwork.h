#pragma once

#include <limits>

#include "surface/surface.h"

namespace marivell {

// The scale of a view whose size nobody can foresee, such as a host's
// window, which its owner may make as large as it likes.
constexpr double ANY_SCALE = std::numeric_limits<double>::infinity();

// The two images, each read and decoded once, shared read-only by every
// view built from them: a view rebuilt at a new size reads no file.
class Artwork {
public:
    // Decodes plate.png and fish.png at once, the sheet on a second thread.
    // `largest_scale` is the most screen pixels per plate pixel that any view
    // built from this artwork will have: where even that view draws the fish
    // at half the sheet's size or less, the sheet is kept at half size.
    explicit Artwork(double largest_scale = ANY_SCALE);

    // The photograph, opaque, as the file holds it.
    const Surface& plate() const { return plate_; }
    // The fish's strip of frames: full size, or halved.
    const Surface& sheet() const { return sheet_; }
    // One frame's size in the file, whatever size the strip is kept at.
    int frame_width() const { return fw_; }
    int frame_height() const { return fh_; }

private:
    Surface plate_, sheet_;
    int fw_ = 0, fh_ = 0;
};

}  // namespace marivell
