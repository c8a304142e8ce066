// SPDX-License-Identifier: MIT
// Full-screen windows that a compositor stacks in one place. A kiosk
// compositor (cage) sizes every full-screen window to its whole layout of
// outputs, whichever output it was asked for, and shows only the top one;
// the saver keeps one window there and closes the rest, so that no hidden
// picture is drawn.
#pragma once

#include <vector>

namespace marivell {

// A full-screen window's size as the compositor configured it, and the
// logical size of the output it was asked to cover.
struct FullScreenWindow {
    int w = 0, h = 0;
    int output_w = 0, output_h = 0;
};

// For each of `windows`, the index of an earlier window that has its place,
// or -1. A window larger than its output on either side reaches over other
// outputs; two such windows of the same size are taken to cover the same
// ones, one above the other. (A window smaller than its output, as where a
// compositor keeps room for a panel, is in no other's place.)
std::vector<int> stacked_under(const std::vector<FullScreenWindow>& windows);

}  // namespace marivell
