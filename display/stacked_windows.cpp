// SPDX-License-Identifier: MIT
#include "display/stacked_windows.h"

namespace marivell {

namespace {

bool spans_outputs(const FullScreenWindow& w) { return w.w > w.output_w || w.h > w.output_h; }

}  // namespace

std::vector<int> stacked_under(const std::vector<FullScreenWindow>& windows)
{
    std::vector<int> under(windows.size(), -1);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const FullScreenWindow& a = windows[i];
        if (!spans_outputs(a)) continue;
        // The first window in each place is kept; later ones share its place.
        for (std::size_t j = 0; j < i; ++j) {
            const FullScreenWindow& b = windows[j];
            if (under[j] < 0 && spans_outputs(b) && b.w == a.w && b.h == a.h) {
                under[i] = static_cast<int>(j);
                break;
            }
        }
    }
    return under;
}

}  // namespace marivell
