#include "display/display.h"

#include "display/backends.h"

namespace marivell {

std::unique_ptr<Display> open_display(const DisplayRequest& request)
{
    // Rendering needs no display: SDL's headless driver, unless the
    // environment names another.
    if (request.role == Role::plain) setenv("SDL_VIDEODRIVER", "dummy", 0);
    return open_x11_display(request, nullptr);
}

}  // namespace marivell
