// SPDX-License-Identifier: MIT
// The sprite kernel's row loop for vectors of 16-bit lanes that hold two
// pixels per 128 bits (SSE2: one such lane, AVX2: two). Included by one
// source per instruction set after it has defined, for its vector type V:
//   PIXELS                     pixels per step (2 per 128-bit lane)
//   Steps(run), next(texture)  walks the run a step at a time, giving a
//                              Group: each pixel's footprint and, for each
//                              lane's even and odd pixel, wy in every 16-bit
//                              slot and (128 - wx, wx) in every pair of them
//   pairs(p[], offset)         texels p[k][offset], p[k][offset + 1] for each
//                              pixel k, as 8-bit channels: pixels 0, 2 in the
//                              low half of each lane, 1, 3 in the high half
//   load_target(p), store_target(p, v)
// and the lane-wise operations used below. Internal linkage throughout.
#pragma once

#include "surface/sprite_kernel_pixel.h"

namespace marivell::kernel {
namespace {

// x * m / 255 per 16-bit lane, rounded as pixman rounds.
template <class V>
inline V multiply16(V x, V m)
{
    return mulhi_u16(adds_u16(mullo16(x, m), set16<V>(0x80)), set16<V>(0x101));
}

template <class V>
inline void blend_row(const Texture& tex, const Run& run, std::uint32_t shade)
{
    constexpr int P = PIXELS<V>;
    const V zero = set16<V>(0);
    const V shade16 = unpacklo8(set32<V>(int(shade)), zero);
    const V alpha_mask = set64<V>(0x00ff00ff00ff00ffll);
    Steps<V> steps(run);
    int i = 0;
    for (; i + P <= run.n; i += P) {
        const Group<V> g = steps.next(tex);
        const V top = pairs<V>(g.p, 0), bottom = pairs<V>(g.p, tex.stride);
        // Most of the box around a turned sprite is transparent ground.
        if (all_zero(or_(top, bottom))) continue;
        // Down the columns first: t * 128 + (b - t) * wy stays within 16 bits.
        auto column = [&](V t, V b, V w) { return add16(shl16<WEIGHT_BITS>(t), mullo16(sub16(b, t), w)); };
        const V even = column(unpacklo8(top, zero), unpacklo8(bottom, zero), g.wy_even);
        const V odd = column(unpackhi8(top, zero), unpackhi8(bottom, zero), g.wy_odd);
        // Then across: pair each left texel's channel with the right one's.
        auto across = [&](V v, V w) {
            return sra32<2 * WEIGHT_BITS>(madd16(unpacklo16(v, shr_bytes<8>(v)), w));
        };
        V s = packs32(across(even, g.wx_even), across(odd, g.wx_odd));
        if (shade != KEEP) s = multiply16(s, shade16);
        const V inverse_alpha = xor_(shuffle_alpha(s), alpha_mask);
        // Where the sprite covers every pixel of the step, nothing of the
        // target shows through, and it need not be read.
        if (all_zero(inverse_alpha)) {
            store_target(run.target + i, packus16(s));
            continue;
        }
        const V d = multiply16(unpacklo8(load_target<V>(run.target + i), zero), inverse_alpha);
        store_target(run.target + i, packus16(add16(s, d)));
    }
    blend_tail(tex, run, i, shade);
}

}  // namespace
}  // namespace marivell::kernel
