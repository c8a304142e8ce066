// SPDX-License-Identifier: MIT
#include "scene/random.h"

#include <array>

namespace marivell {

namespace {

// Expands a key into a 624-word state, copies it into std::mt19937 through generate(), and then
// turns each pair of the engine's outputs into one double.
constexpr int N = 624;

// A seed sequence that hands std::mt19937 the state init_by_array builds.
struct KeyedState {
    std::array<std::uint32_t, N> mt{};

    explicit KeyedState(const std::vector<std::uint32_t>& key)
    {
        mt[0] = 19650218u;
        for (std::uint32_t i = 1; i < N; ++i) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
        std::uint32_t i = 1, j = 0;
        const std::uint32_t len = static_cast<std::uint32_t>(key.size());
        // Runs at least 624 rounds, more for a longer key, so that no key word is left out.
        for (std::uint32_t k = N > len ? N : len; k; --k) {
            mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + j;
            ++i;
            ++j;
            if (i >= N) {
                // Carries the last word round, as the step for i = 1 reads mt[0].
                mt[0] = mt[N - 1];
                i = 1;
            }
            if (j >= len) j = 0;
        }
        for (std::uint32_t k = N - 1; k; --k) {
            mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - i;
            ++i;
            if (i >= N) {
                mt[0] = mt[N - 1];
                i = 1;
            }
        }
        mt[0] = 0x80000000u;  // never an all-zero state
    }

    // What std::mt19937::seed asks of a seed sequence.
    using result_type = std::uint32_t;
    template <class It>
    void generate(It first, It last) const
    {
        for (std::size_t n = 0; first != last && n < mt.size(); ++first, ++n) *first = mt[n];
    }
};

}  // namespace

Random::Random(std::initializer_list<std::uint32_t> key)
{
    KeyedState state{std::vector<std::uint32_t>(key)};
    gen_.seed(state);
}

double Random::next()
{
    // Separate statements fix which output gives the high bits; inside one expression the order
    // would be unspecified.
    const std::uint32_t a = static_cast<std::uint32_t>(gen_()) >> 5;
    const std::uint32_t b = static_cast<std::uint32_t>(gen_()) >> 6;
    // a has 27 bits and b 26, so the sum is at most 2^53 - 1 and the result stays below 1.
    return (a * 67108864.0 + b) / 9007199254740992.0;
}

}  // namespace marivell
