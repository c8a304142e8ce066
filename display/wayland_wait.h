// SPDX-License-Identifier: MIT
// Waiting on a Wayland compositor: for its events, or for the answer to a
// round trip within a time limit, and in either case for a stop descriptor
// too, so that neither a silent compositor nor a blocked poll keeps a stop
// signal from being acted on.
#pragma once

#include <wayland-client.h>

namespace marivell {

// What ended a wait.
enum class Woken {
    events,   // the compositor's events came and were dispatched (a round trip: it answered)
    stop,     // the stop descriptor turned readable
    timeout,  // the time ran out first
    failed,   // the connection failed; wl_display_get_error says why
};

// Sends what is queued, then waits up to `timeout_ms` (-1: for ever) for the
// compositor's events or for `stop_fd` (-1: none) to turn readable, and
// dispatches whatever has come on the default queue.
Woken dispatch_within(wl_display* display, int stop_fd, int timeout_ms);

// A round trip that waits at most `limit_ms` in all: `events` once the
// compositor has handled every request sent before it, and its events up to
// its answer are dispatched.
Woken roundtrip_within(wl_display* display, int stop_fd, int limit_ms);

}  // namespace marivell
