// SPDX-License-Identifier: MIT
// The Wayland compositor's idle sign, on a small connection of its own that
// holds no surfaces: ext_idle_notifier_v1 where the compositor offers it,
// else KDE's org_kde_kwin_idle (KDE, and the wlroots desktops such as sway
// before they took the newer one up). Both send "idle" once the seat has had
// no input for the time asked and "resumed" at the next input; both leave
// out the time while a client holds an idle inhibitor.
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "display/display.h"
#include "display/idle_backends.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace marivell {

namespace {

// The connection's failures are reported as one line of the program's own.
extern "C" void quiet_log(const char*, va_list) {}

class WaylandIdle : public IdleWatch {
public:
    explicit WaylandIdle(wl_display* display) : display_(display) {}

    ~WaylandIdle() override
    {
        if (reading_) wl_display_cancel_read(display_);
        if (notification_) ext_idle_notification_v1_destroy(notification_);
        if (notifier_) ext_idle_notifier_v1_destroy(notifier_);
        if (timeout_) org_kde_kwin_idle_timeout_release(timeout_);
        if (kde_) org_kde_kwin_idle_destroy(kde_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }

    // Finds the compositor's idle sign and asks it for `ms`; false with
    // `why` where it offers none.
    bool start(unsigned ms, std::string& why)
    {
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener registry_listener{on_global, on_global_remove};
        wl_registry_add_listener(registry_, &registry_listener, this);
        if (!roundtrip()) return why = "the Wayland compositor did not list its interfaces in time", false;
        if (!notifier_ && !kde_)
            return why = "the Wayland compositor offers neither ext_idle_notifier_v1 nor org_kde_kwin_idle", false;
        if (!seat_) return why = "the Wayland compositor offers no seat to watch for input", false;
        if (notifier_) {
            static const ext_idle_notification_v1_listener listener{on_idle<ext_idle_notification_v1>,
                                                                   on_resumed<ext_idle_notification_v1>};
            notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, ms, seat_);
            ext_idle_notification_v1_add_listener(notification_, &listener, this);
        } else {
            static const org_kde_kwin_idle_timeout_listener listener{on_idle<org_kde_kwin_idle_timeout>,
                                                                     on_resumed<org_kde_kwin_idle_timeout>};
            timeout_ = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, ms);
            org_kde_kwin_idle_timeout_add_listener(timeout_, &listener, this);
        }
        if (!roundtrip()) return why = "the Wayland compositor did not take the idle request up in time", false;
        return true;
    }

    pollfd prepare() override
    {
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0) gone();
        reading_ = true;
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) gone();
        return {wl_display_get_fd(display_), POLLIN, 0};
    }

    void handle(short revents) override
    {
        if (!reading_) return;
        reading_ = false;
        if (revents) {
            if (wl_display_read_events(display_) < 0) gone();
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0) gone();
    }

    bool idle() const override { return idle_; }

private:
    [[noreturn]] void gone()
    {
        if (reading_) wl_display_cancel_read(display_);
        reading_ = false;
        throw DisplayError("the Wayland compositor closed the connection");
    }

    // Waits for the compositor to have handled every request sent so far,
    // for a limited time; false when it did not.
    bool roundtrip()
    {
        bool done = false;
        static const wl_callback_listener listener{[](void* data, wl_callback* cb, std::uint32_t) {
            *static_cast<bool*>(data) = true;
            wl_callback_destroy(cb);
        }};
        wl_callback* cb = wl_display_sync(display_);
        wl_callback_add_listener(cb, &listener, &done);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(IDLE_REPLY_MS);
        while (!done) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                wl_callback_destroy(cb);
                return false;
            }
            pollfd p = prepare();
            const int n = poll(&p, 1, static_cast<int>(left.count()));
            handle(n > 0 ? p.revents : 0);
        }
        return true;
    }

    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t)
    {
        auto* w = static_cast<WaylandIdle*>(data);
        // Version 1 of each is all that is used; every compositor has it.
        if (!w->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0)
            w->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (!w->notifier_ && std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0)
            w->notifier_ = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
        else if (!w->kde_ && std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0)
            w->kde_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }

    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

    template <class T>
    static void on_idle(void* data, T*)
    {
        static_cast<WaylandIdle*>(data)->idle_ = true;
    }
    template <class T>
    static void on_resumed(void* data, T*)
    {
        static_cast<WaylandIdle*>(data)->idle_ = false;
    }

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* notifier_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
    org_kde_kwin_idle* kde_ = nullptr;
    org_kde_kwin_idle_timeout* timeout_ = nullptr;
    bool idle_ = false;
    bool reading_ = false;
};

}  // namespace

std::unique_ptr<IdleWatch> try_wayland_idle(unsigned ms, bool& answered, std::string& why)
{
    answered = false;
    wl_log_set_handler_client(quiet_log);
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        why = "no Wayland compositor answers on WAYLAND_DISPLAY";
        return nullptr;
    }
    answered = true;
    auto watch = std::make_unique<WaylandIdle>(display);
    if (!watch->start(ms, why)) return nullptr;
    return watch;
}

}  // namespace marivell
