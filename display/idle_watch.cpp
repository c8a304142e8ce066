// SPDX-License-Identifier: MIT
#include "display/idle_watch.h"

#include <cstdlib>
#include <string>

#include "display/backend_choice.h"
#include "display/display.h"
#include "display/idle_backends.h"

namespace marivell {

std::unique_ptr<IdleWatch> open_idle_watch(unsigned ms)
{
    const BackendChoice choice = choose_backend(Role::saver, std::getenv("SDL_VIDEODRIVER"),
                                                std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    const bool x11 = choice.sdl && std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (!choice.wayland && !x11)
        throw DisplayError("no desktop to watch for idleness: neither WAYLAND_DISPLAY nor DISPLAY is set");
    // GNOME first, on Wayland and on X11 alike: only its session manager
    // knows who asked the desktop to stay awake.
    std::string gnome_why;
    if (std::unique_ptr<IdleWatch> w = try_mutter_idle(ms, gnome_why)) return w;
    std::string why;
    if (choice.wayland) {
        bool answered = false;
        if (std::unique_ptr<IdleWatch> w = try_wayland_idle(ms, answered, why)) return w;
        // Under a compositor, the X server (Xwayland) sees only the input
        // that goes to X windows: its idle time would be wrong.
        if (answered) throw DisplayError("no idle sign on this desktop: " + why + ", and " + gnome_why);
    }
    if (x11) {
        std::string x11_why;
        if (std::unique_ptr<IdleWatch> w = try_x11_idle(ms, x11_why)) return w;
        throw DisplayError("no idle sign on this desktop: " + x11_why + ", and " + gnome_why);
    }
    throw DisplayError(why);
}

}  // namespace marivell
