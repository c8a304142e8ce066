// SPDX-License-Identifier: MIT
#include "display/wayland_wait.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace marivell {

Woken dispatch_within(wl_display* display, int stop_fd, int timeout_ms)
{
    // Events that are read already are dispatched first: poll would not
    // hear of them again.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return Woken::failed;
    // What is still unsent goes first; a full socket waits for room.
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            return Woken::failed;
        }
        fds[0].events |= POLLOUT;
    }
    // A signal cuts the wait short: one noted by a handler of ours has woken
    // the stop descriptor as well, which the next wait sees at once.
    const int n = ::poll(fds, stop_fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) {
        wl_display_cancel_read(display);
        return Woken::failed;
    }
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(display) < 0) return Woken::failed;
    } else {
        wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return Woken::failed;
    if (n > 0 && (fds[1].revents & POLLIN)) return Woken::stop;
    return n == 0 ? Woken::timeout : Woken::events;
}

Woken roundtrip_within(wl_display* display, int stop_fd, int limit_ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    bool answered = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback* sync = wl_display_sync(display);
    if (!sync) return Woken::failed;
    wl_callback_add_listener(sync, &listener, &answered);
    Woken woken = Woken::events;
    while (!answered) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            woken = Woken::timeout;
            break;
        }
        woken = dispatch_within(display, stop_fd, static_cast<int>(left));
        if (woken == Woken::stop || woken == Woken::failed) break;
        woken = Woken::events;
    }
    wl_callback_destroy(sync);
    return woken;
}

}  // namespace marivell
