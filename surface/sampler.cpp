// SPDX-License-Identifier: MIT
#include "surface/sampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "surface/pixman_util.h"
#include "surface/sprite_kernel.h"

namespace marivell {

namespace {

// The part of `s` that is not fully transparent; empty when none is.
Rect visible_part(const Surface& s)
{
    pixman_image_t* img = s.image();
    const auto* px = pixman_image_get_data(img);
    const int stride = pixman_image_get_stride(img) / 4;
    const int w = s.width(), h = s.height();
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = px + std::ptrdiff_t(y) * stride;
        int first = 0;
        while (first < w && row[first] == 0) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (row[last] == 0) --last;
        x0 = std::min(x0, first), x1 = std::max(x1, last);
        y0 = std::min(y0, y), y1 = y;
    }
    return x1 < 0 ? Rect{0, 0, 0, 0} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The part of a w x h source that a sampler keeps of its visible part `v`:
// widened to even coordinates where the source allows, so that halving it
// averages the same pairs of pixels as halving the whole source. The same
// visible part gives the same kept part however it was found.
Rect kept_part(const Rect& v, int w, int h)
{
    if (v.w == 0 || v.h == 0) return {0, 0, 1, 1};
    const int x0 = v.x & ~1, y0 = v.y & ~1;
    const int x1 = std::min(w, (v.x + v.w + 1) & ~1), y1 = std::min(h, (v.y + v.h + 1) & ~1);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// Narrows [first, end) to the steps i with lo <= start + i * step <= hi.
void keep_within(std::int64_t start, std::int64_t step, std::int64_t lo, std::int64_t hi, std::int64_t& first,
                 std::int64_t& end)
{
    if (step == 0) {
        if (start < lo || start > hi) end = first;
        return;
    }
    const std::int64_t a = step > 0 ? ceil_div(lo - start, step) : ceil_div(hi - start, step);
    const std::int64_t b = step > 0 ? floor_div(hi - start, step) : floor_div(lo - start, step);
    first = std::max(first, a);
    end = std::min(end, b + 1);
}

kernel::RowFunction row_function(SamplerKernel k)
{
    switch (k) {
    case SamplerKernel::avx2: return kernel::avx2_row;
    case SamplerKernel::sse2: return kernel::sse2_row;
    default: return kernel::plain_row;
    }
}

// Straight per-channel factors, packed like a pixel, as the kernel takes them.
std::uint32_t shade_of(Color tint, std::uint8_t alpha)
{
    auto f = [&](int c) { return std::uint32_t((c * alpha + 127) / 255); };
    if (tint == Color{255, 255, 255, 255} && alpha == 255) return kernel::KEEP;
    return (f(tint.a) << 24) | (f(tint.r) << 16) | (f(tint.g) << 8) | f(tint.b);
}

// Texture rows read ahead of the run being drawn, and the bytes fetched at once.
constexpr int FETCH_AHEAD = 2;
constexpr int CACHE_LINE = 64;

// Up to this shrink bilinear sampling shows no aliasing worth a wider filter.
constexpr double BILINEAR_LIMIT = 4.0 / 3.0;

// `to` filled with `from` resized to its size: bilinear sampling halfway
// between pixel centres averages pairs of pixels exactly, so halving first,
// as often as needed, leaves bilinear sampling a shrink it handles well.
// This is an area average at a few nanoseconds a pixel, where a convolution
// filter costs a hundred.
void shrink_into(Surface from, Surface& to)
{
    auto resample = [](const Surface& src, Surface& dst, double kx, double ky) {
        detail::ImagePtr view = detail::second_handle(src.image());
        pixman_image_set_filter(view.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(view.get(), PIXMAN_REPEAT_PAD);
        detail::set_target_to_source(view.get(), Affine::scale(kx, ky));
        pixman_image_composite32(PIXMAN_OP_SRC, view.get(), nullptr, dst.image(), 0, 0, 0, 0, 0, 0, dst.width(),
                                 dst.height());
    };
    // The source's own size in the halved copies' pixels: an odd size
    // leaves half a pixel of ground at the edge, which the map must skip.
    double w = from.width(), h = from.height();
    while (w / to.width() > BILINEAR_LIMIT && h / to.height() > BILINEAR_LIMIT) {
        Surface half = Surface::unset((from.width() + 1) / 2, (from.height() + 1) / 2, true);
        resample(from, half, 2, 2);
        from = half;
        w /= 2;
        h /= 2;
    }
    resample(from, to, w / to.width(), h / to.height());
}

}  // namespace

// One prepared copy, with a transparent border a pixel wide all round, so
// that the kernel reads the ground around the sprite from memory instead of
// testing every footprint against the edges.
struct Sampler::Level {
    Surface padded;
    Surface inner;            // the copy without its border
    double x_scale = 1;       // this copy's x per the widest copy's x
    detail::ImagePtr pixman;  // bilinear handle for the pixman reference
    kernel::Texture texture;

    // Each row's first and last pixel that is not fully transparent; an
    // empty row has first > last. Found once the copy is filled, so that a
    // draw reads no texels of the ground beside the sprite.
    std::vector<int> first, last;

    Level(int w, int h, double x_scale_) : Level(Surface::overlay(w + 2, h + 2), x_scale_) {}

    // Another level on the same pixels.
    Level shared() const
    {
        Level l(padded, x_scale);
        l.first = first;
        l.last = last;
        return l;
    }

    // Notes where each row's visible pixels lie; called once the copy's
    // pixels are in place.
    void find_extents()
    {
        first.assign(texture.h, texture.w);
        last.assign(texture.h, -1);
        for (int y = 0; y < texture.h; ++y) {
            const std::uint32_t* row = texture.origin + std::ptrdiff_t(y) * texture.stride;
            int a = 0;
            while (a < texture.w && row[a] == 0) ++a;
            if (a == texture.w) continue;
            int b = texture.w - 1;
            while (row[b] == 0) --b;
            first[y] = a;
            last[y] = b;
        }
    }

private:
    Level(Surface padded_, double x_scale_) : padded(std::move(padded_)), x_scale(x_scale_)
    {
        const int w = padded.width() - 2, h = padded.height() - 2;
        inner = padded.sub({1, 1, w, h});
        pixman = detail::second_handle(inner.image());
        pixman_image_set_filter(pixman.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        texture.origin = pixman_image_get_data(inner.image());
        texture.stride = pixman_image_get_stride(inner.image()) / 4;
        texture.w = w;
        texture.h = h;
    }
};

Sampler::Sampler(const Surface& source, double max_zoom, double min_zoom_x) : Sampler(source, max_zoom)
{
    add_narrower_copies(min_zoom_x);
}

Sampler::Sampler(const Surface& source, double max_zoom) : Sampler(Sampler(source), max_zoom) {}

Sampler::Sampler(const Surface& source)
{
    if (!source.has_alpha()) throw std::invalid_argument("a sampler draws a surface with alpha");
    source_w_ = source.width();
    source_h_ = source.height();
    const Rect part = kept_part(visible_part(source), source_w_, source_h_);
    to_prepared_ = Affine::translate(-part.x, -part.y);
    levels_.reserve(4);
    levels_.emplace_back(part.w, part.h, 1.0);
    levels_.back().inner.blit(source, part, 0, 0);
    levels_.back().find_extents();
}

Sampler::Sampler(const Sampler& base, double max_zoom)
{
    const Level& from = base.levels_.front();
    // Target pixels per pixel of the base's widest copy.
    const double zoom = max_zoom / base.to_prepared_.a;
    levels_.reserve(4);
    source_w_ = base.source_w_;
    source_h_ = base.source_h_;
    if (zoom * BILINEAR_LIMIT >= 1) {
        levels_.push_back(from.shared());
        to_prepared_ = base.to_prepared_;
        return;
    }
    const int w = std::max(1, int(std::lround(from.texture.w * zoom)));
    const int h = std::max(1, int(std::lround(from.texture.h * zoom)));
    to_prepared_ = Affine::scale(double(w) / from.texture.w, double(h) / from.texture.h) * base.to_prepared_;
    levels_.emplace_back(w, h, 1.0);
    shrink_into(from.inner, levels_.back().inner);
    levels_.back().find_extents();
}

Sampler Sampler::halved(const Sampler& base)
{
    const Level& from = base.levels_.front();
    if (base.to_prepared_.a != 1 || base.to_prepared_.e != 1)
        throw std::invalid_argument("only a sampler that holds its source whole can be halved");
    // The kept part starts at even coordinates of the source, so its pairs
    // of pixels are the source's own: halved, it holds what halving the
    // whole source holds there, and nothing visible lies outside it.
    const Surface half = from.inner.halve();
    const int ox = int(-base.to_prepared_.c) / 2, oy = int(-base.to_prepared_.f) / 2;
    Rect v = visible_part(half);
    v.x += ox, v.y += oy;
    Sampler s;
    s.source_w_ = (base.source_w_ + 1) / 2;
    s.source_h_ = (base.source_h_ + 1) / 2;
    // Kept exactly as a sampler of the halved source would keep it.
    const Rect part = kept_part(v, s.source_w_, s.source_h_);
    s.to_prepared_ = Affine::translate(-part.x, -part.y);
    s.levels_.reserve(4);
    s.levels_.emplace_back(part.w, part.h, 1.0);
    s.levels_.back().inner.blit(half, ox - part.x, oy - part.y);
    s.levels_.back().find_extents();
    return s;
}

void Sampler::add_narrower_copies(double min_zoom_x)
{
    const int h = levels_.back().texture.h;
    // Each narrower copy averages pairs of columns of the one before:
    // bilinear sampling halfway between two pixel centres does exactly that.
    const double max_shrink = to_prepared_.a / std::max(min_zoom_x, 1e-6);
    const int top = std::max(0, int(std::lround(std::log2(std::max(1.0, max_shrink)))));
    for (int k = 1; k <= top && levels_.back().texture.w > 1; ++k) {
        const Level& wider = levels_.back();
        Level narrower((wider.texture.w + 1) / 2, h, wider.x_scale / 2);
        detail::ImagePtr src = detail::second_handle(wider.inner.image());
        pixman_image_set_filter(src.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        detail::set_target_to_source(src.get(), Affine::scale(2, 1));
        pixman_image_composite32(PIXMAN_OP_SRC, src.get(), nullptr, narrower.inner.image(), 0, 0, 0, 0, 0, 0,
                                 narrower.texture.w, h);
        narrower.find_extents();
        levels_.push_back(std::move(narrower));
    }
}

Sampler::~Sampler() = default;
Sampler::Sampler(Sampler&&) noexcept = default;
Sampler& Sampler::operator=(Sampler&&) noexcept = default;

const std::vector<SamplerKernel>& Sampler::kernels()
{
    static const std::vector<SamplerKernel> runnable = [] {
        std::vector<SamplerKernel> k;
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) k.push_back(SamplerKernel::avx2);
        k.push_back(SamplerKernel::sse2);
#endif
        k.push_back(SamplerKernel::plain);
        return k;
    }();
    return runnable;
}

int Sampler::level_count() const { return int(levels_.size()); }

long Sampler::prepared_pixels() const
{
    long n = 0;
    for (const Level& l : levels_) n += long(l.padded.width()) * l.padded.height();
    return n;
}

Rect Sampler::draw(Surface& target, const Affine& target_to_source, const Rect& box, std::uint8_t alpha,
                   Color tint, SamplerKernel kernel) const
{
    const Affine to_widest = to_prepared_ * target_to_source;
    // The copy whose width is nearest the drawn width, on a log scale.
    const int k = std::clamp(int(std::lround(std::log2(std::max(1.0, to_widest.stretch_x())))), 0,
                             int(levels_.size()) - 1);
    const Level& level = levels_[k];

    const int x0 = std::max(0, box.x), y0 = std::max(0, box.y);
    const int x1 = std::min(target.width(), box.x + box.w), y1 = std::min(target.height(), box.y + box.h);
    if (x0 >= x1 || y0 >= y1) return {x0, y0, 0, 0};
    // The map starts at the drawn part's corner rather than the target's:
    // its numbers then stay near the sprite's own size, well inside what
    // pixman's fixed point holds, wherever the sprite is drawn and however
    // strongly it is squeezed.
    const Affine to_level = Affine::scale(level.x_scale, 1) * to_widest * Affine::translate(x0, y0);

    if (kernel == SamplerKernel::pixman) {
        if (!(tint == Color{255, 255, 255, 255})) throw std::invalid_argument("pixman draws untinted only");
        detail::set_target_to_source(level.pixman.get(), to_level);
        detail::AlphaMask mask;
        mask.set(alpha);
        pixman_image_composite32(PIXMAN_OP_OVER, level.pixman.get(), alpha < 255 ? mask.image.get() : nullptr,
                                 target.image(), 0, 0, 0, 0, x0, y0, x1 - x0, y1 - y0);
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // Step through the rows exactly as pixman does: each row's first point
    // from the fixed-point map, then one fixed step per pixel.
    const pixman_transform t = detail::fixed_transform(to_level);
    const std::int32_t ux = t.matrix[0][0], uy = t.matrix[1][0];
    const kernel::Texture& tex = level.texture;
    // A point's footprint touches the sprite while its top-left texel lies
    // in [-1, size - 1], that is, for 16.16 points in this range.
    constexpr std::int64_t ONE = 1 << 16, HALF = ONE / 2;
    const std::int64_t lo = -HALF, hi_x = tex.w * ONE + HALF - 1, hi_y = tex.h * ONE + HALF - 1;
    const kernel::RowFunction row = row_function(kernel);
    const std::uint32_t shade = shade_of(tint, alpha);
    auto* pixels = pixman_image_get_data(target.image());
    const std::ptrdiff_t stride = pixman_image_get_stride(target.image()) / 4;
    // The rows and columns the runs cover: far less than the box where the
    // sprite's frame has ground round what it shows.
    int left = x1, right = x0, top = y1, bottom = y0;
    int fetched = -1;  // the last texture row asked for ahead
    for (int y = y0; y < y1; ++y) {
        pixman_vector v{{pixman_fixed_1 / 2, pixman_int_to_fixed(y - y0) + pixman_fixed_1 / 2, pixman_fixed_1}};
        if (!pixman_transform_point_3d(&t, &v)) continue;
        std::int64_t first = 0, end = x1 - x0;
        keep_within(v.vector[0], ux, lo, hi_x, first, end);
        keep_within(v.vector[1], uy, lo, hi_y, first, end);
        if (first >= end) continue;
        // Leave out the ends of the run whose footprints hold only ground:
        // the texels of every row the run crosses lie between those rows'
        // widest extents, and reading the ground costs as much memory
        // traffic as reading the sprite.
        const std::int64_t ya = v.vector[1] + first * uy, yb = v.vector[1] + (end - 1) * uy;
        const int top_row = int(std::max<std::int64_t>(0, (std::min(ya, yb) - HALF) >> 16));
        const int bottom_row = int(std::min<std::int64_t>(tex.h - 1, ((std::max(ya, yb) - HALF) >> 16) + 1));
        int from = tex.w, to = -1;
        for (int r = top_row; r <= bottom_row; ++r) {
            from = std::min(from, level.first[r]);
            to = std::max(to, level.last[r]);
        }
        if (from > to) continue;
        // Ask for the texture rows the next runs will read while this one is
        // drawn. Between two frames the texture leaves the cache, and the
        // processor's own read-ahead stops at each page's end, so a row
        // that spans pages would otherwise wait for memory line by line.
        for (int r = std::max(fetched + 1, bottom_row + 1); r <= std::min(tex.h - 1, bottom_row + FETCH_AHEAD); ++r) {
            fetched = r;
            if (level.first[r] > level.last[r]) continue;
            const std::uint32_t* texels = tex.origin + std::ptrdiff_t(r) * tex.stride;
            const auto* p = reinterpret_cast<const char*>(texels + level.first[r]);
            const auto* e = reinterpret_cast<const char*>(texels + level.last[r] + 1);
            for (; p < e; p += CACHE_LINE) __builtin_prefetch(p);
            __builtin_prefetch(e);
        }
        keep_within(v.vector[0], ux, (from - 1) * ONE + HALF, (to + 1) * ONE + HALF - 1, first, end);
        if (first >= end) continue;
        left = std::min(left, x0 + int(first));
        right = std::max(right, x0 + int(end));
        top = std::min(top, y);
        bottom = y + 1;
        kernel::Run run;
        run.target = pixels + std::ptrdiff_t(y) * stride + x0 + first;
        run.n = int(end - first);
        run.x = std::int32_t(v.vector[0] + first * ux);
        run.y = std::int32_t(v.vector[1] + first * uy);
        run.ux = ux;
        run.uy = uy;
        row(tex, run, shade);
    }
    if (left >= right) return {x0, y0, 0, 0};
    return {left, top, right - left, bottom - top};
}

}  // namespace marivell
