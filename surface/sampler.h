#pragma once

#include <cstdint>
#include <memory>

#include "surface/affine.h"
#include "surface/surface.h"

namespace marivell {

// Draws one source through an affine map straight onto a target in a single
// filtered pass: turning, zooming and squeezing cost one resampling, not
// three. The source is first shrunk once, area-averaged, to the largest
// size it will be drawn at; from there plain bilinear sampling is sharp and
// cheap, and only a strong squeeze needs a wider filter. Every filter is
// made up front, so drawing allocates nothing.
class Sampler {
public:
    // `max_zoom` is the largest target pixels per source pixel a draw will
    // use; `min_zoom_x` the smallest along x.
    Sampler(const Surface& source, double max_zoom, double min_zoom_x);
    ~Sampler();
    Sampler(Sampler&&) noexcept;
    Sampler& operator=(Sampler&&) noexcept;

    // Blends the source over `box` of the target, each target point p taking
    // the source's colour at target_to_source(p), at overall alpha `alpha`.
    // Points that fall outside the source stay untouched.
    void draw(Surface& target, const Affine& target_to_source, const Rect& box, std::uint8_t alpha);

private:
    struct Levels;
    Surface prepared_;     // the source at about its largest drawn size
    Affine to_prepared_;   // source coordinates -> prepared coordinates
    std::unique_ptr<Levels> levels_;
};

}  // namespace marivell
