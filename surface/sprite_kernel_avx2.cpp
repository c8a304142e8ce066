// SPDX-License-Identifier: MIT
// The sprite kernel for AVX2. This file alone is compiled for AVX2; it is
// called only where the processor reports it. Its vector lanes are the SSE2
// form's, side by side, so the row loop is shared.
#include "surface/sprite_kernel.h"
#include "surface/sprite_kernel_pixel.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace marivell::kernel {
namespace {

using V = __m256i;
template <class T> constexpr int PIXELS = 4;
template <class T> inline T set16(int v) { return _mm256_set1_epi16(short(v)); }
template <class T> inline T set32(int v) { return _mm256_set1_epi32(v); }
template <class T> inline T set64(long long v) { return _mm256_set1_epi64x(v); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V mulhi_u16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V adds_u16(V a, V b) { return _mm256_adds_epu16(a, b); }
inline V madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
template <int N> inline V shl16(V a) { return _mm256_slli_epi16(a, N); }
template <int N> inline V sra32(V a) { return _mm256_srai_epi32(a, N); }
template <int N> inline V shr_bytes(V a) { return _mm256_srli_si256(a, N); }
inline V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
inline V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
inline V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
inline V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
inline V packus16(V a) { return _mm256_packus_epi16(a, a); }
inline V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
inline V shuffle_alpha(V a)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}
inline __m128i pair(const std::uint32_t* a, const std::uint32_t* b)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}
// Pixels 0 and 1 in the low lane, 2 and 3 in the high lane.
template <class T> inline T pairs(const std::uint32_t* const* p, std::ptrdiff_t offset)
{
    return _mm256_setr_m128i(pair(p[0] + offset, p[1] + offset), pair(p[2] + offset, p[3] + offset));
}
inline V or_(V a, V b) { return _mm256_or_si256(a, b); }
inline bool all_zero(V a) { return _mm256_testz_si256(a, a); }

template <class T>
struct Group {
    const std::uint32_t* p[4];
    T wy_even, wy_odd, wx_even, wx_odd;
};

// Four pixels' footprints at once, each lane a pixel.
template <class T>
struct Steps {
    __m128i x, y, step_x, step_y;
    explicit Steps(const Run& run)
        : x(_mm_add_epi32(_mm_set1_epi32(run.x), _mm_mullo_epi32(_mm_set1_epi32(run.ux), _mm_setr_epi32(0, 1, 2, 3)))),
          y(_mm_add_epi32(_mm_set1_epi32(run.y), _mm_mullo_epi32(_mm_set1_epi32(run.uy), _mm_setr_epi32(0, 1, 2, 3)))),
          step_x(_mm_set1_epi32(4 * run.ux)),
          step_y(_mm_set1_epi32(4 * run.uy))
    {
    }
    Group<T> next(const Texture& tex)
    {
        const __m128i half = _mm_set1_epi32(HALF), low7 = _mm_set1_epi32(0x7f);
        const __m128i fx = _mm_sub_epi32(x, half), fy = _mm_sub_epi32(y, half);
        x = _mm_add_epi32(x, step_x);
        y = _mm_add_epi32(y, step_y);
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at),
                        _mm_add_epi32(_mm_mullo_epi32(_mm_srai_epi32(fy, 16), _mm_set1_epi32(int(tex.stride))),
                                      _mm_srai_epi32(fx, 16)));
        const __m128i wx = _mm_and_si128(_mm_srai_epi32(fx, 16 - WEIGHT_BITS), low7);
        const __m128i wy = _mm_and_si128(_mm_srai_epi32(fy, 16 - WEIGHT_BITS), low7);
        // wy in both 16-bit halves; (128 - wx, wx) as a pair.
        const V wy2 = _mm256_castsi128_si256(_mm_or_si128(wy, _mm_slli_epi32(wy, 16)));
        const V wx2 = _mm256_castsi128_si256(_mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(128), wx), _mm_slli_epi32(wx, 16)));
        const V even = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2), odd = _mm256_setr_epi32(1, 1, 1, 1, 3, 3, 3, 3);
        return {{tex.origin + at[0], tex.origin + at[1], tex.origin + at[2], tex.origin + at[3]},
                _mm256_permutevar8x32_epi32(wy2, even), _mm256_permutevar8x32_epi32(wy2, odd),
                _mm256_permutevar8x32_epi32(wx2, even), _mm256_permutevar8x32_epi32(wx2, odd)};
    }
};
// Four target pixels, two to each lane's low half.
template <class T> inline T load_target(const std::uint32_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(v), 0x50);
}
inline void store_target(std::uint32_t* p, V v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(v, 0x08)));
}

}  // namespace
}  // namespace marivell::kernel

#include "surface/sprite_kernel_simd.h"

namespace marivell::kernel {
void avx2_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_row<V>(tex, run, shade); }
}  // namespace marivell::kernel

#else
#include "surface/sprite_kernel_pixel.h"
namespace marivell::kernel {
void avx2_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_tail(tex, run, 0, shade); }
}  // namespace marivell::kernel
#endif
