// SPDX-License-Identifier: MIT
#include "display/display.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "display/backend_choice.h"
#include "display/backends.h"
#include "display/instance_lock.h"

namespace marivell {

namespace {

// A display that holds its role's place on the desktop while it is open:
// the backend closes first, then the place is let go.
class HeldDisplay final : public Display {
public:
    HeldDisplay(std::optional<InstanceLock>& lock, std::unique_ptr<Display> inner)
        : lock_(std::move(lock)), inner_(std::move(inner))
    {
    }
    void wait() override { inner_->wait(); }
    bool poll(DisplayEvent& e) override { return inner_->poll(e); }
    bool lost() const override { return inner_->lost(); }

private:
    std::optional<InstanceLock> lock_;
    std::unique_ptr<Display> inner_;
};

// The place a role takes on the display `display`: one full-screen saver
// and one wallpaper each, per user. Hosted runs (one per monitor of a host),
// windows and rendering are never limited.
std::optional<std::string> place_of(Role role, const std::string& display)
{
    if (display.empty()) return std::nullopt;
    if (role == Role::saver) return "saver-" + display;
    if (role == Role::wallpaper) return "wallpaper-" + display;
    return std::nullopt;
}

// Takes the place of `role` on `display`, before anything is shown there,
// so that a second saver leaves the first one's screen and input untouched.
void hold(std::optional<InstanceLock>& lock, Role role, const std::string& display)
{
    lock.reset();
    const auto place = place_of(role, display);
    if (!place) return;
    try {
        lock.emplace(*place);
    } catch (const AlreadyRunning&) {
        throw AlreadyRunning(display);
    }
}

std::unique_ptr<Display> held(std::optional<InstanceLock>& lock, std::unique_ptr<Display> d)
{
    if (!lock) return d;
    return std::make_unique<HeldDisplay>(lock, std::move(d));
}

const char* value(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

std::unique_ptr<Display> open_display(const DisplayRequest& request)
{
    const BackendChoice choice =
        choose_backend(request.role, value("SDL_VIDEODRIVER"), value("WAYLAND_DISPLAY"), value("DISPLAY"));
    if (choice.memory) return open_plain_display(request);
    std::optional<InstanceLock> lock;
    std::string why;
    if (choice.wayland) {
        // libwayland's own default when the environment names none.
        hold(lock, request.role, value("WAYLAND_DISPLAY") ? value("WAYLAND_DISPLAY") : "wayland-0");
        if (std::unique_ptr<Display> d = try_wayland_display(request, why)) return held(lock, std::move(d));
    }
    if (choice.sdl) {
        // Only an X display is shared with other programs; SDL's headless
        // drivers show nothing to anyone.
        const char* driver = choice.sdl_driver ? choice.sdl_driver : value("SDL_VIDEODRIVER");
        const bool x11 = !driver || std::strcmp(driver, "x11") == 0;
        hold(lock, request.role, x11 && value("DISPLAY") ? value("DISPLAY") : "");
        return held(lock, open_x11_display(request, choice.sdl_driver));
    }
    if (choice.wayland) throw DisplayError(why);
    throw DisplayError("no display to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set");
}

}  // namespace marivell
