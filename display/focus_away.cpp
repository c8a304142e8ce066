// SPDX-License-Identifier: MIT
#include "display/focus_away.h"

#include <algorithm>
#include <cmath>

namespace marivell {

void FocusAway::enter(const void* device)
{
    if (std::find(known_.begin(), known_.end(), device) == known_.end()) known_.push_back(device);
    if (std::find(on_.begin(), on_.end(), device) == on_.end()) on_.push_back(device);
    away_ = false;
}

void FocusAway::leave(const void* device, double now)
{
    const auto it = std::find(on_.begin(), on_.end(), device);
    if (it == on_.end()) return;
    on_.erase(it);
    if (!on_.empty()) return;
    away_ = true;
    since_ = now;
}

void FocusAway::forget(const void* device)
{
    known_.erase(std::remove(known_.begin(), known_.end(), device), known_.end());
    on_.erase(std::remove(on_.begin(), on_.end(), device), on_.end());
    // With no device left to tell, nothing can be told: the watch starts
    // afresh with the next one to arrive.
    if (known_.empty()) away_ = false;
}

int FocusAway::wait_ms(double now) const
{
    if (!away_) return -1;
    const double left = since_ + AWAY_LIMIT - now;
    // One millisecond past the limit, so the wait ends with gone() true.
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000)) + 1;
}

}  // namespace marivell
