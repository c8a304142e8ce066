// SPDX-License-Identifier: MIT
// Surfaces: SDL2 owns the pixels, pixman composites them.
//
// Two pixel layouts exist and nothing else: opaque surfaces are 32-bit XRGB
// (the output's own layout), surfaces with alpha are 32-bit ARGB with the
// colour premultiplied by alpha, which is what pixman composites. Colours
// enter and leave in straight (non-premultiplied) form through `Color`; the
// conversion lives in surface.cpp only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "surface/affine.h"

struct SDL_Surface;
typedef union pixman_image pixman_image_t;

namespace marivell {

// Straight RGBA colour, 0..255 per channel.
struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The part two rectangles share; empty (w or h zero) where they do not meet.
Rect intersection(const Rect& a, const Rect& b);
// The smallest rectangle that holds both.
Rect bounding(const Rect& a, const Rect& b);
// The parts of `a` outside `b`, as at most four rectangles apart from each
// other.
std::vector<Rect> difference(const Rect& a, const Rect& b);

// The sizes an image file may declare; anything else is refused before it
// is decoded.
struct ImageLimits {
    int min_w = 1, min_h = 1;
    int max_w = 0, max_h = 0;
    long long max_pixels = 0;
};

// Every failure of the raster layer: a file that cannot be read or written,
// memory that cannot be had. The message is meant for the user.
struct SurfaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Surface {
public:
    Surface() = default;

    // Loads a PNG file into the opaque layout; any alpha in the file is
    // dropped. A file that is not a regular file, or whose declared size
    // is outside `limits`, is refused before anything is decoded.
    static Surface load_opaque(const std::string& path, const ImageLimits& limits);
    // The same, keeping the file's per-pixel alpha.
    static Surface load_alpha(const std::string& path, const ImageLimits& limits);
    // The same, where `halve`, asked with the file's size before anything
    // is decoded, says so: at half the width and height (rounded up), each
    // pixel the average of the four it covers, decoded two rows at a time
    // so that the full-size image is never held.
    static Surface load_alpha_halving(const std::string& path, const ImageLimits& limits,
                                      const std::function<bool(int w, int h)>& halve);
    // A strip of `count` frames side by side, each width / count wide, as
    // `count` surfaces with alpha; columns beyond the last whole frame are
    // dropped. Decoded a row at a time into the frames, so that the strip is
    // never held besides them. Where `halve` says so and the frames are of
    // even width (or there is one frame), each is halved as the whole strip
    // would be, two rows at a time.
    static std::vector<Surface> load_alpha_frames(const std::string& path, const ImageLimits& limits, int count,
                                                  const std::function<bool(int w, int h)>& halve);
    // A surface with alpha, every pixel (0, 0, 0, 0).
    static Surface overlay(int w, int h);
    // An opaque surface, black.
    static Surface opaque(int w, int h);
    // A surface whose pixels are left unset, for a caller about to write
    // every one of them: its memory is made ready at once instead of a page
    // at a time as it is first written.
    static Surface unset(int w, int h, bool alpha);
    // Wraps pixels that SDL owns (a window's surface) without taking them.
    // The surface must be 32-bit XRGB or ARGB; its alpha byte is ignored.
    static Surface borrow(SDL_Surface* pixels);
    // Wraps w x h pixels in the opaque layout, `stride` bytes from one row
    // to the next, that another owns (shared memory a compositor reads)
    // without taking them. They must outlive the surface.
    static Surface wrap(void* pixels, int w, int h, int stride);

    explicit operator bool() const { return static_cast<bool>(h_); }
    int width() const;
    int height() const;
    bool has_alpha() const;

    // A view of `r` sharing this surface's pixels; it keeps them alive.
    Surface sub(const Rect& r) const;
    Surface copy() const;
    // A new surface flipped left to right.
    Surface mirror() const;
    // A new surface of half the width and height (rounded up), each pixel
    // the average of the four it covers, an odd last row or column averaged
    // with itself: the same pixels as load_alpha_halving gives.
    Surface halve() const;
    // Multiplies every channel by c / 255 in place; c.a = 255 keeps alpha.
    void multiply(Color c);
    // A new surface with alpha: turned counter-clockwise by `degrees` about
    // the centre and scaled by `zoom`, in a box just large enough to hold it.
    Surface rotate_zoom(double degrees, double zoom) const;
    // A new surface of exactly w x h: area-averaged when shrinking, bilinear
    // when enlarging, alpha filtered alike.
    Surface resize(int w, int h) const;
    // Fills `target` with this surface resized to its size, exactly as
    // resize gives it.
    void resize_into(Surface& target) const;
    // Overall alpha applied whenever this surface is drawn.
    void set_alpha(std::uint8_t a);
    std::uint8_t alpha() const;

    // Draws `src` with its top-left corner at (x, y), clipped, blended by
    // the source's alpha; an opaque source at full overall alpha is copied.
    void blit(const Surface& src, int x, int y);
    // The same for the part `part` of the source, its top-left corner at (x, y).
    void blit(const Surface& src, const Rect& part, int x, int y);
    // Writes (does not blend) a circle: width 1 a one-pixel ring, width 0 a
    // filled disc. Pixels outside the surface are skipped.
    void circle(Color c, int cx, int cy, int radius, int width);
    // Sets the pixels of `r` (clipped) to transparent.
    void clear(const Rect& r);
    // Writes a PNG file whole or not at all; `cancelled`, if given, is asked
    // now and then and stops the write, leaving nothing behind.
    void save_png(const std::string& path, const std::function<bool()>& cancelled = {}) const;

    // The straight colour of one pixel; opaque surfaces report a = 255.
    Color pixel(int x, int y) const;

    pixman_image_t* image() const;
    SDL_Surface* sdl() const;

    // The size that rotate_zoom gives for a w x h source. Throws
    // SurfaceError where that size is no number or out of an int's range.
    static void rotated_size(int w, int h, double degrees, double zoom, int& out_w, int& out_h);

    struct Pixels;

private:
    static Surface decode(const std::string& path, const ImageLimits& limits, bool alpha);
    // A new surface; `zeroed` false leaves its pixels for the caller to write.
    static Surface blank(int w, int h, bool alpha, bool zeroed);
    // Every point p of `target` takes this surface's colour at to_src(p),
    // filtered for the given shrinks.
    void resample_into(Surface& target, const Affine& to_src, double shrink_x, double shrink_y,
                       bool pad_edges) const;
    explicit Surface(std::shared_ptr<Pixels> p) : h_(std::move(p)) {}
    std::shared_ptr<Pixels> h_;
};

}  // namespace marivell
