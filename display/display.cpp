// SPDX-License-Identifier: MIT
#include "display/display.h"

#include <cstdlib>
#include <string>

#include "display/backend_choice.h"
#include "display/backends.h"

namespace marivell {

std::unique_ptr<Display> open_display(const DisplayRequest& request)
{
    const BackendChoice choice = choose_backend(request.role, std::getenv("SDL_VIDEODRIVER"),
                                                std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
    if (choice.memory) return open_plain_display(request);
    std::string why;
    if (choice.wayland)
        if (std::unique_ptr<Display> d = try_wayland_display(request, why)) return d;
    if (choice.sdl) return open_x11_display(request, choice.sdl_driver);
    if (choice.wayland) throw DisplayError(why);
    throw DisplayError("no display to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

}  // namespace marivell
