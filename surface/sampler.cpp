#include "surface/sampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "surface/pixman_util.h"

namespace marivell {

namespace {
// Up to this shrink bilinear sampling shows no aliasing worth a wider filter.
constexpr double BILINEAR_LIMIT = 4.0 / 3.0;
// Wider filters come a third of an octave apart: close enough that a change
// of filter while the squeeze sweeps through a turn is unseen.
constexpr double LEVELS_PER_OCTAVE = 3.0;
}  // namespace

struct Sampler::Levels {
    // Level 0 is bilinear; level k > 0 filters a shrink of 2^(k / 3) along x.
    std::vector<detail::ImagePtr> by_shrink;
    detail::AlphaMask mask;
};

Sampler::Sampler(const Surface& source, double max_zoom, double min_zoom_x) : levels_(std::make_unique<Levels>())
{
    const double keep = std::min(1.0, max_zoom);
    prepared_ = keep < 1.0 ? source.resize(std::max(1, int(std::lround(source.width() * keep))),
                                           std::max(1, int(std::lround(source.height() * keep))))
                           : source;
    to_prepared_ = Affine::scale(double(prepared_.width()) / source.width(),
                                 double(prepared_.height()) / source.height());

    const double max_shrink = to_prepared_.a / std::max(min_zoom_x, 1e-6);
    const int top = std::max(0, int(std::ceil(LEVELS_PER_OCTAVE * std::log2(std::max(1.0, max_shrink)))));
    for (int k = 0; k <= top; ++k) {
        detail::ImagePtr level = detail::second_handle(prepared_.image());
        detail::set_resample_filter(level.get(), k == 0 ? 1.0 : std::exp2(k / LEVELS_PER_OCTAVE), 1.0);
        levels_->by_shrink.push_back(std::move(level));
    }
}

Sampler::~Sampler() = default;
Sampler::Sampler(Sampler&&) noexcept = default;
Sampler& Sampler::operator=(Sampler&&) noexcept = default;

void Sampler::draw(Surface& target, const Affine& target_to_source, const Rect& box, std::uint8_t alpha)
{
    const Affine to_prepared = to_prepared_ * target_to_source;
    const double shrink = to_prepared.stretch_x();
    const int top = int(levels_->by_shrink.size()) - 1;
    const int k = shrink <= BILINEAR_LIMIT
                      ? 0
                      : std::clamp(int(std::lround(LEVELS_PER_OCTAVE * std::log2(shrink))), std::min(1, top), top);
    pixman_image_t* src = levels_->by_shrink[k].get();
    detail::set_target_to_source(src, to_prepared);
    levels_->mask.set(alpha);
    // The source lies in target coordinates, so it is read at the box's own offset.
    pixman_image_composite32(PIXMAN_OP_OVER, src, alpha < 255 ? levels_->mask.image.get() : nullptr,
                             target.image(), box.x, box.y, 0, 0, box.x, box.y, box.w, box.h);
}

}  // namespace marivell
