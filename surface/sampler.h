// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "surface/affine.h"
#include "surface/surface.h"

namespace marivell {

// The ways a draw can be carried out. The kernels give the same pixels as
// pixman's own composite of the same draw; pixman stays as the reference
// they are held to.
enum class SamplerKernel { pixman, plain, sse2, avx2 };

// Draws one sprite through an affine map straight onto a target in a single
// bilinear pass: turning, zooming, squeezing, mirroring and tinting cost one
// resampling. The sprite is trimmed to its visible part and shrunk once,
// area-averaged, to the largest size it will be drawn at; narrower copies,
// each half as wide as the one before, serve strong squeezes, so bilinear
// sampling never shrinks by much. Everything is made up front, so drawing
// allocates nothing.
class Sampler {
public:
    // `source` has alpha. `max_zoom` is the largest target pixels per source
    // pixel a draw will use; `min_zoom_x` the smallest along x.
    Sampler(const Surface& source, double max_zoom, double min_zoom_x);
    // The same in two steps, so that the source can be let go before the
    // narrower copies are made: the sampler keeps nothing of it.
    Sampler(const Surface& source, double max_zoom);
    void add_narrower_copies(double min_zoom_x);
    // The source's visible part whole, as several samplers may share it.
    explicit Sampler(const Surface& source);
    // A sampler of the same source for draws of at most `max_zoom`, made
    // from `base`'s widest copy: that copy itself, shared and only read,
    // where bilinear sampling shrinks it well enough, else a copy shrunk
    // from it. It has no narrower copies yet.
    Sampler(const Sampler& base, double max_zoom);
    // A sampler of `base`'s source at half its width and height, each pixel
    // the average of the four it covers, exactly as halving the whole source
    // would give; `base` holds its source whole.
    static Sampler halved(const Sampler& base);
    ~Sampler();
    Sampler(Sampler&&) noexcept;
    Sampler& operator=(Sampler&&) noexcept;

    // The kernels this processor can run, fastest first.
    static const std::vector<SamplerKernel>& kernels();

    // Blends the source over `box` of the target, each target point p taking
    // the source's colour at target_to_source(p) multiplied per channel by
    // `tint`, at overall alpha `alpha`. Points that fall outside the source
    // stay untouched. The pixman kernel draws untinted only. Returns the
    // part of `box` that holds every pixel drawn; empty where none is.
    Rect draw(Surface& target, const Affine& target_to_source, const Rect& box, std::uint8_t alpha,
              Color tint = {255, 255, 255, 255}, SamplerKernel kernel = kernels().front()) const;

    // The prepared copies, widest first, and the pixels they hold together.
    int level_count() const;
    long prepared_pixels() const;

private:
    Sampler() = default;
    struct Level;
    std::vector<Level> levels_;
    Affine to_prepared_;  // source coordinates -> the widest copy's coordinates
    int source_w_ = 0, source_h_ = 0;
};

}  // namespace marivell
