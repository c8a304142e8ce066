#pragma once

#include <cstdint>
#include <memory>

#include "surface/affine.h"
#include "surface/surface.h"

namespace marivell {

// Draws one source through an affine map straight onto a target in a single
// filtered pass: turning, zooming and squeezing cost one resampling, not
// three. The filter follows how much the map shrinks the source; every
// filter it may need is made up front, so drawing allocates nothing.
class Sampler {
public:
    // `max_shrink_x` is the most source pixels per target pixel that a draw
    // will take along x; `shrink_y` the typical figure along y.
    Sampler(const Surface& source, double max_shrink_x, double shrink_y);
    ~Sampler();
    Sampler(Sampler&&) noexcept;
    Sampler& operator=(Sampler&&) noexcept;

    const Surface& source() const { return source_; }

    // Blends the source over `box` of the target, each target point p taking
    // the source's colour at target_to_source(p), at overall alpha `alpha`.
    // Points that fall outside the source stay untouched.
    void draw(Surface& target, const Affine& target_to_source, const Rect& box, std::uint8_t alpha);

private:
    struct Levels;
    Surface source_;
    std::unique_ptr<Levels> levels_;
};

}  // namespace marivell
