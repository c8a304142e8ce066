// SPDX-License-Identifier: MIT
#include "surface/surface.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <future>
#include <vector>

#include "surface/pages.h"
#include "surface/pixman_util.h"
#include "surface/png.h"

namespace marivell {

namespace detail {

void set_resample_filter(pixman_image_t* img, double shrink_x, double shrink_y)
{
    // Plain bilinear where nothing shrinks: exact at whole-pixel offsets
    // and cheaper than a kernel table.
    if (shrink_x <= 1.0 && shrink_y <= 1.0) {
        pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        return;
    }
    // Four bits of subpixel phase keep the kernel table small; positions
    // land within 1/32 of a pixel.
    constexpr int SUBPIXEL_BITS = 4;
    auto axis = [](double shrink, pixman_kernel_t& reconstruct, pixman_kernel_t& sample) {
        if (shrink > 1.0) {
            reconstruct = PIXMAN_KERNEL_BOX;
            sample = PIXMAN_KERNEL_BOX;
            return shrink;
        }
        reconstruct = PIXMAN_KERNEL_LINEAR;
        sample = PIXMAN_KERNEL_IMPULSE;
        return 1.0;
    };
    pixman_kernel_t rx, sx, ry, sy;
    const double scale_x = axis(shrink_x, rx, sx);
    const double scale_y = axis(shrink_y, ry, sy);
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(scale_x), pixman_double_to_fixed(scale_y), rx, ry, sx, sy,
        SUBPIXEL_BITS, SUBPIXEL_BITS);
    if (!params || !pixman_image_set_filter(img, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n)) {
        free(params);
        throw SurfaceError("out of memory for a resampling filter");
    }
    free(params);
}

pixman_transform fixed_transform(const Affine& m)
{
    pixman_f_transform ft;
    ft.m[0][0] = m.a, ft.m[0][1] = m.b, ft.m[0][2] = m.c;
    ft.m[1][0] = m.d, ft.m[1][1] = m.e, ft.m[1][2] = m.f;
    ft.m[2][0] = 0, ft.m[2][1] = 0, ft.m[2][2] = 1;
    // pixman holds a transform in 16.16 fixed point; a map it cannot hold
    // would leave the transform undefined.
    pixman_transform t;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f})
        if (!std::isfinite(v)) throw SurfaceError("a drawing transform is not finite");
    if (!pixman_transform_from_pixman_f_transform(&t, &ft))
        throw SurfaceError("a drawing transform is out of the range pixman can hold");
    return t;
}

void set_target_to_source(pixman_image_t* img, const Affine& m)
{
    const pixman_transform t = fixed_transform(m);
    pixman_image_set_transform(img, &t);
}

ImagePtr second_handle(pixman_image_t* img)
{
    ImagePtr h(pixman_image_create_bits(pixman_image_get_format(img), pixman_image_get_width(img),
                                        pixman_image_get_height(img), pixman_image_get_data(img),
                                        pixman_image_get_stride(img)));
    if (!h) throw SurfaceError("out of memory for an image handle");
    return h;
}

AlphaMask::AlphaMask()
    : image(pixman_image_create_bits(PIXMAN_a8, 1, 1, &bits, sizeof bits))
{
    if (!image) throw SurfaceError("out of memory for an alpha mask");
    pixman_image_set_repeat(image.get(), PIXMAN_REPEAT_NORMAL);
}

}  // namespace detail

namespace {

constexpr Uint32 OPAQUE_FORMAT = SDL_PIXELFORMAT_RGB888;  // XRGB, 32 bits
constexpr Uint32 ALPHA_FORMAT = SDL_PIXELFORMAT_ARGB8888;
// Columns of a row pair averaged at a time when an image is read at half size.
constexpr int HALVING_SPAN = 16384;

std::uint32_t to_pixel(Color c, bool alpha)
{
    if (!alpha) return 0xff000000u | (c.r << 16) | (c.g << 8) | c.b;
    auto pre = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * c.a + 127) / 255); };
    return (std::uint32_t(c.a) << 24) | (pre(c.r) << 16) | (pre(c.g) << 8) | pre(c.b);
}

Color from_pixel(std::uint32_t p, bool alpha)
{
    const std::uint8_t a = alpha ? (p >> 24) : 255;
    auto un = [&](std::uint32_t v) {
        v &= 0xff;
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return {un(p >> 16), un(p >> 8), un(p), a};
}

SDL_Surface* new_sdl(int w, int h, bool alpha)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, alpha ? ALPHA_FORMAT : OPAQUE_FORMAT);
    if (!s) throw SurfaceError(std::string("cannot make a ") + std::to_string(w) + "x" + std::to_string(h) +
                               " surface: " + SDL_GetError());
    return s;
}

}  // namespace

struct Surface::Pixels {
    SDL_Surface* surf = nullptr;
    bool owned = true;
    bool alpha = false;
    detail::ImagePtr image;
    detail::AlphaMask overall;
    std::shared_ptr<Pixels> parent;  // a view keeps its source alive

    // Wraps pixels that SDL holds.
    Pixels(SDL_Surface* s, bool own, bool with_alpha) : surf(s), owned(own), alpha(with_alpha)
    {
        image.reset(pixman_image_create_bits(with_alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, s->w, s->h,
                                             static_cast<uint32_t*>(s->pixels), s->pitch));
        if (!image) {
            if (owned) SDL_FreeSurface(surf);
            throw SurfaceError("out of memory for a surface");
        }
    }
    // New pixels that pixman holds, cleared or not, lent to SDL.
    Pixels(int w, int h, bool with_alpha, bool zeroed) : alpha(with_alpha)
    {
        const pixman_format_code_t format = with_alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
        const std::size_t bytes = std::size_t(w) * h * 4;
        // Pixels that are cleared may stay untouched, so they are left for
        // the first write to bring in; pixels about to be written are made
        // ready at once.
        const bool ready = !zeroed;
        if (bytes >= LARGE_PAGE_BYTES) {
            // Straight from the system, already zero, in large pages where
            // it allows them: a full-screen surface then costs a few hundred
            // page faults instead of thousands, when it is first written and
            // in every copy after.
            try {
                pages = std::make_unique<Pages>(bytes, ready);
            } catch (const std::bad_alloc&) {
                throw SurfaceError("out of memory for a " + std::to_string(w) + "x" + std::to_string(h) + " surface");
            }
            image.reset(pixman_image_create_bits(format, w, h, static_cast<std::uint32_t*>(pages->get()), w * 4));
        } else {
            image.reset(zeroed ? pixman_image_create_bits(format, w, h, nullptr, 0)
                               : pixman_image_create_bits_no_clear(format, w, h, nullptr, 0));
        }
        if (image)
            surf = SDL_CreateRGBSurfaceWithFormatFrom(pixman_image_get_data(image.get()), w, h, 32,
                                                      pixman_image_get_stride(image.get()),
                                                      with_alpha ? ALPHA_FORMAT : OPAQUE_FORMAT);
        if (!surf) {
            const std::string why = image ? std::string(": ") + SDL_GetError() : std::string();
            image.reset();
            throw SurfaceError("cannot make a " + std::to_string(w) + "x" + std::to_string(h) + " surface" + why);
        }
    }
    ~Pixels()
    {
        if (owned) SDL_FreeSurface(surf);  // leaves pixels it was lent
        image.reset();
    }
    std::unique_ptr<Pages> pages;  // the pixels, where the surface maps its own
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
};

// The header is checked before any pixels are allocated, and the pixels are
// written once, by the decoder.
Surface Surface::decode(const std::string& path, const ImageLimits& limits, bool alpha)
{
    png::Reader file(path, limits);
    Surface s = blank(file.width(), file.height(), alpha, false);
    file.read(s.sdl()->pixels, static_cast<std::size_t>(s.sdl()->pitch),
              alpha ? png::Layout::argb : png::Layout::xrgb);
    return s;
}

Surface Surface::load_opaque(const std::string& path, const ImageLimits& limits)
{
    return decode(path, limits, false);
}

Surface Surface::load_alpha(const std::string& path, const ImageLimits& limits)
{
    Surface s = decode(path, limits, true);
    // pixman composites premultiplied colour.
    SDL_Surface* px = s.sdl();
    SDL_PremultiplyAlpha(px->w, px->h, ALPHA_FORMAT, px->pixels, px->pitch, ALPHA_FORMAT, px->pixels, px->pitch);
    return s;
}

Surface Surface::load_alpha_halving(const std::string& path, const ImageLimits& limits,
                                    const std::function<bool(int w, int h)>& halve)
{
    return load_alpha_frames(path, limits, 1, halve).front();
}

std::vector<Surface> Surface::load_alpha_frames(const std::string& path, const ImageLimits& limits, int count,
                                                const std::function<bool(int w, int h)>& halve)
{
    png::Reader file(path, limits);
    const int w = file.width(), h = file.height(), fw = w / count;
    if (fw < 1) throw SurfaceError("it is narrower than its " + std::to_string(count) + " frames");
    // Halving a frame on its own gives what halving the strip gives only
    // where no pair of columns straddles two frames.
    const bool half = (count == 1 || fw % 2 == 0) && halve(w, h);
    std::vector<Surface> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i)
        frames.push_back(half ? blank((fw + 1) / 2, (h + 1) / 2, true, false) : blank(fw, h, true, false));
    auto premultiply = [](void* px, int pw, int ph, int pitch) {
        SDL_PremultiplyAlpha(pw, ph, ALPHA_FORMAT, px, pitch, ALPHA_FORMAT, px, pitch);
    };

    if (!half && count == 1) {
        // The one frame is the image: decoded straight into it.
        SDL_Surface* px = frames[0].sdl();
        file.read(px->pixels, static_cast<std::size_t>(px->pitch), png::Layout::argb);
        premultiply(px->pixels, w, h, px->pitch);
        return frames;
    }

    // Each part of the file's rows fills its own rows of the frames, with
    // buffers of its own, so that parts can be decoded side by side.
    auto fill = [&](int part) {
        std::vector<std::uint32_t> line(static_cast<std::size_t>(w));
        auto read = [&](const std::function<void(int)>& take) {
            if (part < 0) file.read_rows(line.data(), png::Layout::argb, take);
            else file.read_part_rows(part, line.data(), png::Layout::argb, take);
        };
        if (!half) {
            read([&](int y) {
                premultiply(line.data(), w, 1, w * 4);
                for (int i = 0; i < count; ++i) {
                    SDL_Surface* px = frames[i].sdl();
                    std::memcpy(static_cast<Uint8*>(px->pixels) + std::size_t(y) * px->pitch,
                                line.data() + std::size_t(i) * fw, std::size_t(fw) * 4);
                }
            });
            return;
        }
        // Two rows, averaged into one row of each frame by sampling halfway
        // between their pixel centres; a last odd row is averaged with itself.
        // pixman's coordinates end at 32767, so each frame's part of the rows
        // is averaged in spans of an even width well inside that, each seen
        // through a handle of its own.
        Surface pair = blank(w, 2, true, false);
        auto* rows = static_cast<std::uint32_t*>(pair.sdl()->pixels);
        const int pitch = pair.sdl()->pitch;
        struct Span {
            detail::ImagePtr image;
            int frame, x, w;
        };
        std::vector<Span> spans;
        for (int i = 0; i < count; ++i)
            for (int x = 0; x < fw; x += HALVING_SPAN) {
                const int sw = std::min(HALVING_SPAN, fw - x);
                detail::ImagePtr span(pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, 2, rows + i * fw + x, pitch));
                if (!span) throw SurfaceError("out of memory for an image handle");
                pixman_image_set_filter(span.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
                pixman_image_set_repeat(span.get(), PIXMAN_REPEAT_PAD);
                detail::set_target_to_source(span.get(), Affine::scale(2, 2));
                spans.push_back({std::move(span), i, x, sw});
            }
        const std::size_t row_pixels = static_cast<std::size_t>(pitch) / 4, row_bytes = std::size_t(w) * 4;
        read([&](int y) {
            std::memcpy(rows + (y % 2) * row_pixels, line.data(), row_bytes);
            if (y % 2 == 0 && y + 1 < h) return;
            if (y % 2 == 0) std::memcpy(rows + row_pixels, rows, row_bytes);
            premultiply(rows, w, 2, pitch);
            for (const Span& sp : spans)
                pixman_image_composite32(PIXMAN_OP_SRC, sp.image.get(), nullptr, frames[sp.frame].image(), 0, 0, 0, 0,
                                         sp.x / 2, y / 2, (sp.w + 1) / 2, 1);
        });
    };

    // Halved rows come in pairs, which a part must not split.
    bool split = file.parts() > 1;
    for (int p = 1; p < file.parts(); ++p) split &= !half || file.part_row(p) % 2 == 0;
    if (!split) {
        fill(-1);
        return frames;
    }
    try {
        // Two workers take the parts in turn, one core each, so that no more
        // than two parts' compressed and inflated data are held at once.
        std::atomic<int> next{0};
        auto work = [&] {
            for (int p; (p = next++) < file.parts();) {
                try {
                    fill(p);
                } catch (...) {
                    next = file.parts();  // the other worker takes no more
                    throw;
                }
            }
        };
        auto other = std::async(std::launch::async, work);
        work();
        other.get();
        file.check_parts();
    } catch (const SurfaceError&) {
        // The parts the file declares did not decode, or not to the image's
        // data: read it whole, which any PNG file allows, over every row
        // they gave, and report what that finds.
        fill(-1);
    }
    return frames;
}

Surface Surface::blank(int w, int h, bool alpha, bool zeroed)
{
    return Surface(std::make_shared<Pixels>(w, h, alpha, zeroed));
}
// Cleared pixels are transparent with alpha, black without. Large ones come
// straight from the system, already zero, so clearing them costs nothing.
Surface Surface::overlay(int w, int h) { return blank(w, h, true, true); }
Surface Surface::opaque(int w, int h) { return blank(w, h, false, true); }
Surface Surface::unset(int w, int h, bool alpha) { return blank(w, h, alpha, false); }

Surface Surface::borrow(SDL_Surface* s)
{
    if (s->format->BytesPerPixel != 4 || s->format->Rmask != 0x00ff0000 || s->format->Gmask != 0x0000ff00 ||
        s->format->Bmask != 0x000000ff)
        throw SurfaceError("the output's pixel layout is not 32-bit RGB");
    return Surface(std::make_shared<Pixels>(s, false, false));
}

Surface Surface::wrap(void* pixels, int w, int h, int stride)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, stride, OPAQUE_FORMAT);
    if (!s) throw SurfaceError(std::string("cannot wrap a ") + std::to_string(w) + "x" + std::to_string(h) +
                               " surface: " + SDL_GetError());
    return Surface(std::make_shared<Pixels>(s, true, false));
}

int Surface::width() const { return h_->surf->w; }
int Surface::height() const { return h_->surf->h; }
bool Surface::has_alpha() const { return h_->alpha; }
pixman_image_t* Surface::image() const { return h_->image.get(); }
SDL_Surface* Surface::sdl() const { return h_->surf; }

Surface Surface::sub(const Rect& r) const
{
    SDL_Surface* s = h_->surf;
    auto* start = static_cast<Uint8*>(s->pixels) + size_t(r.y) * s->pitch + size_t(r.x) * 4;
    SDL_Surface* v = SDL_CreateRGBSurfaceWithFormatFrom(start, r.w, r.h, 32, s->pitch, s->format->format);
    if (!v) throw SurfaceError(std::string("cannot make a view: ") + SDL_GetError());
    auto p = std::make_shared<Pixels>(v, true, h_->alpha);
    p->parent = h_;
    return Surface(std::move(p));
}

Surface Surface::copy() const
{
    Surface out = blank(width(), height(), h_->alpha, false);
    pixman_image_composite32(PIXMAN_OP_SRC, image(), nullptr, out.image(), 0, 0, 0, 0, 0, 0, width(), height());
    return out;
}

void Surface::resample_into(Surface& out, const Affine& to_src, double shrink_x, double shrink_y,
                            bool pad_edges) const
{
    detail::ImagePtr view = detail::second_handle(image());
    detail::set_target_to_source(view.get(), to_src);
    detail::set_resample_filter(view.get(), shrink_x, shrink_y);
    if (pad_edges) pixman_image_set_repeat(view.get(), PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_SRC, view.get(), nullptr, out.image(), 0, 0, 0, 0, 0, 0, out.width(),
                             out.height());
}

Surface Surface::mirror() const
{
    // Pixel centres land on pixel centres, so the filter reads each pixel whole.
    Surface out = blank(width(), height(), h_->alpha, false);
    resample_into(out, Affine{-1, 0, double(width()), 0, 1, 0}, 1, 1, false);
    return out;
}

Surface Surface::halve() const
{
    // Bilinear sampling halfway between pixel centres averages exactly.
    Surface out = blank((width() + 1) / 2, (height() + 1) / 2, h_->alpha, false);
    detail::ImagePtr view = detail::second_handle(image());
    pixman_image_set_filter(view.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(view.get(), PIXMAN_REPEAT_PAD);
    detail::set_target_to_source(view.get(), Affine::scale(2, 2));
    pixman_image_composite32(PIXMAN_OP_SRC, view.get(), nullptr, out.image(), 0, 0, 0, 0, 0, 0, out.width(),
                             out.height());
    return out;
}

void Surface::multiply(Color c)
{
    // White through a per-channel mask: each channel of the target is scaled
    // by its own factor, alpha by c.a.
    pixman_color_t white{0xffff, 0xffff, 0xffff, 0xffff};
    pixman_color_t k{std::uint16_t(c.r * 257), std::uint16_t(c.g * 257), std::uint16_t(c.b * 257),
                     std::uint16_t(c.a * 257)};
    detail::ImagePtr src(pixman_image_create_solid_fill(&white));
    detail::ImagePtr mask(pixman_image_create_solid_fill(&k));
    pixman_image_set_component_alpha(mask.get(), 1);
    pixman_image_composite32(PIXMAN_OP_IN_REVERSE, src.get(), mask.get(), image(), 0, 0, 0, 0, 0, 0, width(),
                             height());
}

void Surface::rotated_size(int w, int h, double degrees, double zoom, int& out_w, int& out_h)
{
    const double r = degrees * M_PI / 180.0;
    const double cs = std::fabs(std::cos(r)), sn = std::fabs(std::sin(r));
    // A hair of tolerance keeps an exact fit from growing by a pixel.
    const double rw = std::ceil(zoom * (w * cs + h * sn) - 1e-9), rh = std::ceil(zoom * (w * sn + h * cs) - 1e-9);
    // Only a size an int holds becomes one; NaN fails both tests.
    if (!(rw < INT_MAX && rh < INT_MAX) || !(rw > INT_MIN && rh > INT_MIN))
        throw SurfaceError("a turned size is out of range");
    out_w = std::max(1, int(rw));
    out_h = std::max(1, int(rh));
}

Surface Surface::rotate_zoom(double degrees, double zoom) const
{
    int rw, rh;
    rotated_size(width(), height(), degrees, zoom, rw, rh);
    const Affine to_src = Affine::translate(width() / 2.0, height() / 2.0) * Affine::scale(1 / zoom, 1 / zoom) *
                          Affine::rotate(-degrees) * Affine::translate(-rw / 2.0, -rh / 2.0);
    // Transparent outside the turned rectangle, whatever the source.
    Surface out = blank(rw, rh, true, false);
    resample_into(out, to_src, 1 / zoom, 1 / zoom, false);
    return out;
}

Surface Surface::resize(int w, int h) const
{
    Surface out = blank(w, h, h_->alpha, false);
    resize_into(out);
    return out;
}

void Surface::resize_into(Surface& target) const
{
    const double kx = double(width()) / target.width(), ky = double(height()) / target.height();
    // Extend the edge pixels so the border is not darkened by the outside.
    resample_into(target, Affine::scale(kx, ky), kx, ky, true);
}

Rect intersection(const Rect& a, const Rect& b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

std::vector<Rect> difference(const Rect& a, const Rect& b)
{
    const Rect c = intersection(a, b);
    if (c.w == 0 || c.h == 0) return {a};
    std::vector<Rect> parts;
    auto add = [&](const Rect& r) {
        if (r.w > 0 && r.h > 0) parts.push_back(r);
    };
    add({a.x, a.y, a.w, c.y - a.y});                          // above
    add({a.x, c.y + c.h, a.w, a.y + a.h - (c.y + c.h)});      // below
    add({a.x, c.y, c.x - a.x, c.h});                          // left
    add({c.x + c.w, c.y, a.x + a.w - (c.x + c.w), c.h});      // right
    return parts;
}

Rect bounding(const Rect& a, const Rect& b)
{
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

void Surface::set_alpha(std::uint8_t a) { h_->overall.set(a); }
std::uint8_t Surface::alpha() const { return h_->overall.get(); }

void Surface::blit(const Surface& src, int x, int y) { blit(src, {0, 0, src.width(), src.height()}, x, y); }

void Surface::blit(const Surface& src, const Rect& part, int x, int y)
{
    const bool faded = src.alpha() < 255;
    const pixman_op_t op = (src.has_alpha() || faded) ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
    pixman_image_composite32(op, src.image(), faded ? src.h_->overall.image.get() : nullptr, image(), part.x,
                             part.y, 0, 0, x, y, part.w, part.h);
}

void Surface::circle(Color c, int cx, int cy, int radius, int width)
{
    // A pixel belongs to the ring when its centre lies within half a pixel
    // of the radius; a disc takes the ring and everything inside it.
    const int outer = radius * radius + radius;
    const int inner = width == 0 ? 0 : radius * radius - radius + 1;
    const std::uint32_t value = to_pixel(c, h_->alpha);
    SDL_Surface* s = h_->surf;
    for (int dy = -radius; dy <= radius; ++dy) {
        const int y = cy + dy;
        if (y < 0 || y >= s->h) continue;
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + size_t(y) * s->pitch);
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = cx + dx, d2 = dx * dx + dy * dy;
            if (x < 0 || x >= s->w || d2 > outer || d2 < inner) continue;
            row[x] = value;
        }
    }
}

void Surface::clear(const Rect& r)
{
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    const int x1 = std::min(width(), r.x + r.w), y1 = std::min(height(), r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return;
    pixman_fill(pixman_image_get_data(image()), pixman_image_get_stride(image()) / 4, 32, x0, y0, x1 - x0,
                y1 - y0, 0);
}

void Surface::save_png(const std::string& path, const std::function<bool()>& cancelled) const
{
    SDL_Surface* out = h_->surf;
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> straight(nullptr, SDL_FreeSurface);
    if (h_->alpha) {
        // PNG stores straight colour; undo the premultiplication on a copy.
        straight.reset(new_sdl(width(), height(), true));
        for (int y = 0; y < height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(straight->pixels) +
                                                          size_t(y) * straight->pitch);
            for (int x = 0; x < width(); ++x) {
                const Color c = pixel(x, y);
                row[x] = (std::uint32_t(c.a) << 24) | (c.r << 16) | (c.g << 8) | c.b;
            }
        }
        out = straight.get();
    }
    const png::Pixels px{out->pixels, static_cast<std::size_t>(out->pitch), out->w, out->h,
                         h_->alpha ? png::Layout::argb : png::Layout::xrgb};
    png::save(px, path, cancelled);
}

Color Surface::pixel(int x, int y) const
{
    SDL_Surface* s = h_->surf;
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(s->pixels) +
                                                             size_t(y) * s->pitch);
    return from_pixel(row[x], h_->alpha);
}

}  // namespace marivell
