// SPDX-License-Identifier: MIT
// The sprite kernel for SSE2, which every x86-64 processor has: two pixels
// a step, a 16-bit lane a channel.
#include "surface/sprite_kernel.h"
#include "surface/sprite_kernel_pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace marivell::kernel {
namespace {

using V = __m128i;

// x * m / 255 per 16-bit lane, rounded as pixman rounds.
inline V multiply16(V x, V m)
{
    return _mm_mulhi_epu16(_mm_adds_epu16(_mm_mullo_epi16(x, m), _mm_set1_epi16(0x80)), _mm_set1_epi16(0x101));
}

inline bool all_zero(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xffff; }

// The texel pairs at `offset` from the footprints of two pixels.
inline V pairs(const Footprint& a, const Footprint& b, std::ptrdiff_t offset)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const V*>(a.p + offset)),
                              _mm_loadl_epi64(reinterpret_cast<const V*>(b.p + offset)));
}

// Down a column: t * 128 + (b - t) * wy stays within 16 bits.
inline V column(V t, V b, int wy)
{
    return _mm_add_epi16(_mm_slli_epi16(t, WEIGHT_BITS), _mm_mullo_epi16(_mm_sub_epi16(b, t), _mm_set1_epi16(short(wy))));
}

// Across: each left texel's channel paired with the right one's, weighted (128 - wx, wx).
inline V across(V v, int wx)
{
    const V w = _mm_set1_epi32(int((unsigned(wx) << 16) | unsigned(128 - wx)));
    return _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), w), 2 * WEIGHT_BITS);
}

}  // namespace

void sse2_row(const Texture& tex, const Run& run, std::uint32_t shade)
{
    const V zero = _mm_setzero_si128();
    const V shade16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(shade)), zero);
    const V alpha_mask = _mm_set1_epi64x(0x00ff00ff00ff00ffll);
    std::int32_t x = run.x, y = run.y;
    int i = 0;
    for (; i + 2 <= run.n; i += 2, x += 2 * run.ux, y += 2 * run.uy) {
        const Footprint a = footprint(tex, x, y), b = footprint(tex, x + run.ux, y + run.uy);
        const V top = pairs(a, b, 0), bottom = pairs(a, b, tex.stride);
        // Most of the box around a turned sprite is transparent ground.
        if (all_zero(_mm_or_si128(top, bottom))) continue;
        const V even = column(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero), a.wy);
        const V odd = column(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero), b.wy);
        V s = _mm_packs_epi32(across(even, a.wx), across(odd, b.wx));
        if (shade != KEEP) s = multiply16(s, shade16);
        const V alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        const V inverse_alpha = _mm_xor_si128(alpha, alpha_mask);
        auto* target = reinterpret_cast<V*>(run.target + i);
        // Where the sprite covers both pixels, nothing of the target shows
        // through, and it need not be read.
        if (all_zero(inverse_alpha)) {
            _mm_storel_epi64(target, _mm_packus_epi16(s, s));
            continue;
        }
        const V d = multiply16(_mm_unpacklo_epi8(_mm_loadl_epi64(target), zero), inverse_alpha);
        _mm_storel_epi64(target, _mm_packus_epi16(_mm_add_epi16(s, d), s));
    }
    blend_tail(tex, run, i, shade);
}

}  // namespace marivell::kernel

#else
namespace marivell::kernel {
void sse2_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_tail(tex, run, 0, shade); }
}  // namespace marivell::kernel
#endif
