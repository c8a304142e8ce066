// The sprite kernel for AVX2. This file alone is compiled for AVX2; it is
// called only where the processor reports it. Its vector lanes are the SSE2
// form's, side by side, so the row loop is shared.
#include "surface/sprite_kernel.h"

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
template <class T> inline T weights16(const int* w, bool even)
{
    const int k = even ? 0 : 1;
    return _mm256_setr_m128i(_mm_set1_epi16(short(w[k])), _mm_set1_epi16(short(w[k + 2])));
}
template <class T> inline T weights_pair(const int* w, bool even)
{
    const int k = even ? 0 : 1;
    auto pack = [](int v) { return int((unsigned(v) << 16) | unsigned(128 - v)); };
    return _mm256_setr_m128i(_mm_set1_epi32(pack(w[k])), _mm_set1_epi32(pack(w[k + 2])));
}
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
