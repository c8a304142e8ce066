// SPDX-License-Identifier: MIT
// The sprite kernel for AVX2. This file alone is compiled for AVX2; it is
// called only where the processor reports it.
//
// Eight pixels a step. Each pixel's four texels come in with two loads, and
// a byte shuffle lays them out for two multiply-adds: the first blends each
// channel down the column (top with bottom), the second across (left with
// right). The column blend multiplies bytes, which holds the weight 128 only
// unsigned, so the weights are the unsigned side and the texels, shifted down
// by 128, the signed one; the shift comes out of the sum as exactly 128.
#include "surface/sprite_kernel.h"
#include "surface/sprite_kernel_pixel.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace marivell::kernel {
namespace {

using V = __m256i;

// x * m / 255 per 16-bit lane, rounded as pixman rounds.
inline V multiply16(V x, V m)
{
    const V t = _mm256_adds_epu16(_mm256_mullo_epi16(x, m), _mm256_set1_epi16(0x80));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x101));
}

// Each pixel's 255 - alpha, in all four of its channels' 16-bit lanes.
inline V inverse_alpha(V s)
{
    const V a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_xor_si256(a, _mm256_set1_epi64x(0x00ff00ff00ff00ffll));
}

// A pixel's top pair of texels, then its bottom pair, in 16 bytes.
inline __m128i texels_at(const std::uint32_t* top, std::ptrdiff_t stride)
{
    const __m128d t = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)));
    return _mm_castpd_si128(_mm_loadh_pd(t, reinterpret_cast<const double*>(top + stride)));
}

}  // namespace

void avx2_row(const Texture& tex, const Run& run, std::uint32_t shade)
{
    constexpr int P = 8;
    const V lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    V fx = _mm256_add_epi32(_mm256_set1_epi32(run.x - HALF), _mm256_mullo_epi32(_mm256_set1_epi32(run.ux), lanes));
    V fy = _mm256_add_epi32(_mm256_set1_epi32(run.y - HALF), _mm256_mullo_epi32(_mm256_set1_epi32(run.uy), lanes));
    const V step_x = _mm256_set1_epi32(P * run.ux), step_y = _mm256_set1_epi32(P * run.uy);
    const V stride = _mm256_set1_epi32(int(tex.stride));
    const V low7 = _mm256_set1_epi32(0x7f), one = _mm256_set1_epi32(1 << WEIGHT_BITS);
    // Top and bottom of each channel side by side, left texel then right:
    // b of the left, b of the right, g of the left, ... as pairs of bytes.
    const V order = _mm256_setr_epi8(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15,  //
                                     0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
    const V flip = _mm256_set1_epi8(char(0x80)), shift_back = _mm256_set1_epi16(128);
    const V zero = _mm256_setzero_si256();
    const V shade16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(shade)), zero);
    int i = 0;
    for (; i + P <= run.n; i += P) {
        alignas(32) std::int32_t at[P];
        _mm256_store_si256(reinterpret_cast<V*>(at), _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(fy, 16), stride),
                                                                      _mm256_srai_epi32(fx, 16)));
        const V wx = _mm256_and_si256(_mm256_srai_epi32(fx, 16 - WEIGHT_BITS), low7);
        const V wy = _mm256_and_si256(_mm256_srai_epi32(fy, 16 - WEIGHT_BITS), low7);
        fx = _mm256_add_epi32(fx, step_x);
        fy = _mm256_add_epi32(fy, step_y);
        // Pixel k of the step and pixel k + 4 share a vector, one to each
        // 128-bit lane, so that packing leaves the pixels in order.
        V texels[4];
        for (int k = 0; k < 4; ++k)
            texels[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(texels_at(tex.origin + at[k], tex.stride)),
                                                texels_at(tex.origin + at[k + 4], tex.stride), 1);
        // Most of the box around a turned sprite is transparent ground.
        const V any = _mm256_or_si256(_mm256_or_si256(texels[0], texels[1]), _mm256_or_si256(texels[2], texels[3]));
        if (_mm256_testz_si256(any, any)) continue;
        // (128 - wx, wx) in each 32-bit lane; (128 - wy, wy) as bytes in each 16-bit one.
        const V across = _mm256_or_si256(_mm256_sub_epi32(one, wx), _mm256_slli_epi32(wx, 16));
        V down = _mm256_or_si256(_mm256_sub_epi32(one, wy), _mm256_slli_epi32(wy, 8));
        down = _mm256_or_si256(down, _mm256_slli_epi32(down, 16));
        V sum[4];
        for (int k = 0; k < 4; ++k) {
            const V pick = _mm256_setr_epi32(k, k, k, k, k + 4, k + 4, k + 4, k + 4);
            const V column = _mm256_maddubs_epi16(_mm256_permutevar8x32_epi32(down, pick),
                                                  _mm256_xor_si256(_mm256_shuffle_epi8(texels[k], order), flip));
            // Each channel less 128: the texels' shift times the weights' 128 * 128.
            sum[k] = _mm256_srai_epi32(_mm256_madd_epi16(column, _mm256_permutevar8x32_epi32(across, pick)),
                                       2 * WEIGHT_BITS);
        }
        // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, a 16-bit lane a channel.
        V lo = _mm256_add_epi16(_mm256_packs_epi32(sum[0], sum[1]), shift_back);
        V hi = _mm256_add_epi16(_mm256_packs_epi32(sum[2], sum[3]), shift_back);
        if (shade != KEEP) {
            lo = multiply16(lo, shade16);
            hi = multiply16(hi, shade16);
        }
        const V ia_lo = inverse_alpha(lo), ia_hi = inverse_alpha(hi);
        auto* target = reinterpret_cast<V*>(run.target + i);
        // Where the sprite covers every pixel of the step, nothing of the
        // target shows through, and it need not be read.
        const V ia = _mm256_or_si256(ia_lo, ia_hi);
        if (!_mm256_testz_si256(ia, ia)) {
            const V d = _mm256_loadu_si256(target);
            lo = _mm256_add_epi16(lo, multiply16(_mm256_unpacklo_epi8(d, zero), ia_lo));
            hi = _mm256_add_epi16(hi, multiply16(_mm256_unpackhi_epi8(d, zero), ia_hi));
        }
        _mm256_storeu_si256(target, _mm256_packus_epi16(lo, hi));
    }
    blend_tail(tex, run, i, shade);
}

}  // namespace marivell::kernel

#else
namespace marivell::kernel {
void avx2_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_tail(tex, run, 0, shade); }
}  // namespace marivell::kernel
#endif
