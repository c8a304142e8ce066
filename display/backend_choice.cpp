// SPDX-License-Identifier: MIT
#include "display/backend_choice.h"

#include <cstring>

namespace marivell {

namespace {

bool given(const char* value) { return value && *value; }

}  // namespace

BackendChoice choose_backend(Role role, const char* sdl_driver, const char* wayland_display, const char* x_display)
{
    BackendChoice c;
    // Rendering shows nothing, so it needs no display and no video driver,
    // whatever the environment names.
    if (role == Role::plain) {
        c.memory = true;
        return c;
    }
    const bool named = given(sdl_driver);
    // A host's window is an X window.
    if (role == Role::hosted) {
        c.sdl = true;
        c.sdl_driver = named ? nullptr : "x11";
        return c;
    }
    // A driver named on purpose is used as named, except SDL's own Wayland
    // driver: the compositor is spoken to directly instead.
    if (named && std::strcmp(sdl_driver, "wayland") != 0) {
        c.sdl = true;
        return c;
    }
    c.wayland = given(wayland_display) || named;
    // Without a compositor, the X server; SDL's headless drivers would run
    // the saver where nobody can see it.
    if (!named && given(x_display)) {
        c.sdl = true;
        c.sdl_driver = "x11";
    }
    return c;
}

}  // namespace marivell
