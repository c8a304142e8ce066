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
template <class T> constexpr int PIXELS = 2;
template <class T> inline T set16(int v) { return _mm_set1_epi16(short(v)); }
template <class T> inline T set32(int v) { return _mm_set1_epi32(v); }
template <class T> inline T set64(long long v) { return _mm_set1_epi64x(v); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V mulhi_u16(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V adds_u16(V a, V b) { return _mm_adds_epu16(a, b); }
inline V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
template <int N> inline V shl16(V a) { return _mm_slli_epi16(a, N); }
template <int N> inline V sra32(V a) { return _mm_srai_epi32(a, N); }
template <int N> inline V shr_bytes(V a) { return _mm_srli_si128(a, N); }
inline V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
inline V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
inline V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
inline V packus16(V a) { return _mm_packus_epi16(a, a); }
inline V xor_(V a, V b) { return _mm_xor_si128(a, b); }
inline V shuffle_alpha(V a)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}
template <class T> inline T pairs(const std::uint32_t* const* p, std::ptrdiff_t offset)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const V*>(p[0] + offset)),
                              _mm_loadl_epi64(reinterpret_cast<const V*>(p[1] + offset)));
}
inline V or_(V a, V b) { return _mm_or_si128(a, b); }
inline bool all_zero(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xffff; }

template <class T>
struct Group {
    const std::uint32_t* p[2];
    T wy_even, wy_odd, wx_even, wx_odd;
};

inline V across_weights(int wx) { return _mm_set1_epi32(int((unsigned(wx) << 16) | unsigned(128 - wx))); }

template <class T>
struct Steps {
    std::int32_t x, y, ux, uy;
    explicit Steps(const Run& run) : x(run.x), y(run.y), ux(run.ux), uy(run.uy) {}
    Group<T> next(const Texture& tex)
    {
        const Footprint a = footprint(tex, x, y), b = footprint(tex, x + ux, y + uy);
        x += 2 * ux;
        y += 2 * uy;
        return {{a.p, b.p}, _mm_set1_epi16(short(a.wy)), _mm_set1_epi16(short(b.wy)), across_weights(a.wx),
                across_weights(b.wx)};
    }
};
template <class T> inline T load_target(const std::uint32_t* p) { return _mm_loadl_epi64(reinterpret_cast<const V*>(p)); }
inline void store_target(std::uint32_t* p, V v) { _mm_storel_epi64(reinterpret_cast<V*>(p), v); }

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

void sse2_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_row<V>(tex, run, shade); }
}  // namespace marivell::kernel

#else
#include "surface/sprite_kernel_pixel.h"
namespace marivell::kernel {
void sse2_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_tail(tex, run, 0, shade); }
}  // namespace marivell::kernel
#endif
