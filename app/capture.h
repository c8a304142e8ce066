// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace marivell {

// Renders the scene headless at 30 frames per second of scene time and saves
// the frames at 2, 7.5, 13, 19.5, 24 and 28 s that fall within `seconds`.
int run_capture(const std::string& out_dir, double seconds = 30, long long w = 1280, long long h = 720);

}  // namespace marivell
