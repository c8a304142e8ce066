// SPDX-License-Identifier: MIT
// Rows of a sprite drawn through an affine map in one pass: bilinear
// sampling of premultiplied ARGB, a per-channel shade, then source OVER
// target. The arithmetic is pixman's own (7-bit bilinear weights, the same
// rounding), so a row matches pixman's composite of the same draw.
// Internal to surface/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marivell::kernel {

// w x h premultiplied pixels with a transparent border one pixel wide
// around them; `origin` points at pixel (0, 0).
struct Texture {
    const std::uint32_t* origin = nullptr;
    std::ptrdiff_t stride = 0;  // pixels from one row to the next
    int w = 0, h = 0;
};

// A run of target pixels: the source point of the first pixel's centre and
// the step from one pixel to the next, in 16.16 fixed point. Every point of
// the run has its 2x2 footprint inside the texture or its border.
struct Run {
    std::uint32_t* target = nullptr;
    int n = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t ux = 0, uy = 0;
};

// Factors for the sampled colour per channel, packed like a pixel; 255
// keeps a channel.
constexpr std::uint32_t KEEP = 0xffffffffu;

using RowFunction = void (*)(const Texture&, const Run&, std::uint32_t shade);

// One per instruction set; each gives the same pixels.
void plain_row(const Texture&, const Run&, std::uint32_t shade);
void sse2_row(const Texture&, const Run&, std::uint32_t shade);
void avx2_row(const Texture&, const Run&, std::uint32_t shade);

}  // namespace marivell::kernel
