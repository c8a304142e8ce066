// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace marivell {

// The Mersenne Twister keyed the classic way (init_by_array), giving the same
// numbers as the original mt19937ar code for the same key. The standard
// library supplies the generator; only the keyed start state is made here.
class Random {
public:
    explicit Random(std::initializer_list<std::uint32_t> key);

    // A double in [0, 1) with 53 random bits, from two 32-bit outputs.
    double next();

private:
    std::mt19937 gen_;
};

}  // namespace marivell
