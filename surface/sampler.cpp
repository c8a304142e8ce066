#include "surface/sampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "surface/pixman_util.h"

namespace marivell {

namespace {
// Filters are made for shrinks a third of an octave apart: close enough
// that a change of filter while the shrink sweeps through a turn is unseen.
constexpr double LEVELS_PER_OCTAVE = 3.0;
}  // namespace

struct Sampler::Levels {
    std::vector<detail::ImagePtr> by_shrink;  // level k filters a shrink of 2^(k / 3) along x
    detail::AlphaMask mask;
};

Sampler::Sampler(const Surface& source, double max_shrink_x, double shrink_y)
    : source_(source), levels_(std::make_unique<Levels>())
{
    const int top = std::max(0, int(std::ceil(LEVELS_PER_OCTAVE * std::log2(std::max(1.0, max_shrink_x)))));
    pixman_image_t* img = source.image();
    for (int k = 0; k <= top; ++k) {
        detail::ImagePtr level = detail::second_handle(img);
        detail::set_resample_filter(level.get(), std::exp2(k / LEVELS_PER_OCTAVE), shrink_y);
        levels_->by_shrink.push_back(std::move(level));
    }
}

Sampler::~Sampler() = default;
Sampler::Sampler(Sampler&&) noexcept = default;
Sampler& Sampler::operator=(Sampler&&) noexcept = default;

void Sampler::draw(Surface& target, const Affine& target_to_source, const Rect& box, std::uint8_t alpha)
{
    const double shrink = target_to_source.stretch_x();
    const int top = int(levels_->by_shrink.size()) - 1;
    const int k = shrink <= 1.0 ? 0 : std::clamp(int(std::lround(LEVELS_PER_OCTAVE * std::log2(shrink))), 0, top);
    pixman_image_t* src = levels_->by_shrink[k].get();
    detail::set_target_to_source(src, target_to_source);
    levels_->mask.set(alpha);
    // The source lies in target coordinates, so it is read at the box's own offset.
    pixman_image_composite32(PIXMAN_OP_OVER, src, alpha < 255 ? levels_->mask.image.get() : nullptr,
                             target.image(), box.x, box.y, 0, 0, box.x, box.y, box.w, box.h);
}

}  // namespace marivell
