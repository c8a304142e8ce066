// SPDX-License-Identifier: MIT
#pragma once

#include "display/display.h"

namespace marivell {

// Which backend serves a request, as the environment asks.
struct BackendChoice {
    bool memory = false;   // draw into memory only, with no window system at all
    bool wayland = false;  // connect to the Wayland compositor first
    bool sdl = false;      // then, or instead, bring SDL up
    // The driver SDL is told to use, or null to keep the one the
    // environment names.
    const char* sdl_driver = nullptr;
};

// `sdl_driver`, `wayland_display` and `x_display` are the values of
// SDL_VIDEODRIVER, WAYLAND_DISPLAY and DISPLAY, null where unset (an empty
// value counts as unset). No backend chosen means there is no display.
BackendChoice choose_backend(Role role, const char* sdl_driver, const char* wayland_display, const char* x_display);

}  // namespace marivell
