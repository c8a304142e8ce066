// SPDX-License-Identifier: MIT
#include "surface/sprite_kernel.h"

#include "surface/sprite_kernel_pixel.h"

namespace marivell::kernel {

// Draws a whole run with the tail blend that finishes avx2_row's leftover pixels, started at pixel
// 0.
void plain_row(const Texture& tex, const Run& run, std::uint32_t shade) { blend_tail(tex, run, 0, shade); }

}  // namespace marivell::kernel
