// SPDX-License-Identifier: MIT
// One pixel of the sprite kernel in plain integer code: the reference the
// vector forms follow, and the tail of their rows. Included by the kernel's
// sources only; everything here has internal linkage, so each instruction
// set compiles its own copy.
#pragma once

#include <cstdint>

#include "surface/sprite_kernel.h"

namespace marivell::kernel {
namespace {

constexpr int WEIGHT_BITS = 7;            // bilinear weights in 1/128
constexpr std::int32_t HALF = 0x8000;     // half a pixel, 16.16

// x * m / 255 per channel, rounded as pixman rounds.
inline std::uint32_t multiply(std::uint32_t x, std::uint32_t m)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((x >> shift) & 0xff) * ((m >> shift) & 0xff) + 0x80;
        out |= (((t >> 8) + t) >> 8) << shift;
    }
    return out;
}

inline std::uint32_t bilinear(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br, int wx, int wy)
{
    const std::uint32_t one = 1u << WEIGHT_BITS;
    const std::uint32_t w_tl = (one - wx) * (one - wy), w_tr = wx * (one - wy), w_bl = (one - wx) * wy,
                        w_br = wx * wy;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t sum = ((tl >> shift) & 0xff) * w_tl + ((tr >> shift) & 0xff) * w_tr +
                                  ((bl >> shift) & 0xff) * w_bl + ((br >> shift) & 0xff) * w_br;
        out |= (sum >> (2 * WEIGHT_BITS)) << shift;
    }
    return out;
}

// The footprint of source point (x, y): its top-left texel and the weights.
struct Footprint {
    const std::uint32_t* p;
    int wx, wy;
};

inline Footprint footprint(const Texture& tex, std::int32_t x, std::int32_t y)
{
    const std::int32_t fx = x - HALF, fy = y - HALF;
    // Arithmetic shifts floor, which is what a texel index needs.
    return {tex.origin + std::ptrdiff_t(fy >> 16) * tex.stride + (fx >> 16), (fx >> (16 - WEIGHT_BITS)) & 0x7f,
            (fy >> (16 - WEIGHT_BITS)) & 0x7f};
}

inline void blend_pixel(const Texture& tex, std::int32_t x, std::int32_t y, std::uint32_t shade,
                        std::uint32_t* target)
{
    const Footprint f = footprint(tex, x, y);
    const std::uint32_t tl = f.p[0], tr = f.p[1], bl = f.p[tex.stride], br = f.p[tex.stride + 1];
    if ((tl | tr | bl | br) == 0) return;
    std::uint32_t s = bilinear(tl, tr, bl, br, f.wx, f.wy);
    if (shade != KEEP) s = multiply(s, shade);
    const std::uint32_t ia = 255 - (s >> 24);
    const std::uint32_t d = multiply(*target, ia * 0x01010101u);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = ((s >> shift) & 0xff) + ((d >> shift) & 0xff);
        out |= (c > 255 ? 255 : c) << shift;
    }
    *target = out;
}

inline void blend_tail(const Texture& tex, const Run& run, int from, std::uint32_t shade)
{
    std::int32_t x = run.x + from * run.ux, y = run.y + from * run.uy;
    for (int i = from; i < run.n; ++i, x += run.ux, y += run.uy) blend_pixel(tex, x, y, shade, run.target + i);
}

}  // namespace
}  // namespace marivell::kernel
