// SPDX-License-Identifier: MIT
// The backends behind open_display(); nothing else makes them.
#pragma once

#include <memory>
#include <string>

#include "display/display.h"

namespace marivell {

// One output of request.w x request.h in memory, for rendering only.
std::unique_ptr<Display> open_plain_display(const DisplayRequest& request);

// X11, or the driver SDL is told to use, through SDL. `driver` is put in
// SDL_VIDEODRIVER first, or null to keep what the environment names.
std::unique_ptr<Display> open_x11_display(const DisplayRequest& request, const char* driver);

// The Wayland compositor that WAYLAND_DISPLAY names, spoken to directly; null
// with the reason in `why` when none answers there.
std::unique_ptr<Display> try_wayland_display(const DisplayRequest& request, std::string& why);

}  // namespace marivell
