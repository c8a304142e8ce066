// SPDX-License-Identifier: MIT
// The desktop's own sign that the user has walked away: the compositor or
// the X server counts the time since the last input and tells us when it
// passes a mark, and again when input comes back. Nothing here wakes on a
// timer of its own; between the two signs the process sleeps in one wait.
#pragma once

#include <poll.h>

#include <memory>

namespace marivell {

class IdleWatch {
public:
    virtual ~IdleWatch() = default;

    // What to wait for before calling handle(): a descriptor and the poll(2)
    // events. Sends what is queued for the peer first.
    virtual pollfd prepare() = 0;
    // Takes what the peer sent, after a wait that prepare() began;
    // `revents` is what the wait saw on the descriptor (0 when something else
    // woke it). Throws DisplayError when the peer went away.
    virtual void handle(short revents) = 0;
    // Whether the session has been idle for the watch's time, with nothing
    // (a video player, a presentation) asking the desktop to stay awake.
    virtual bool idle() const = 0;
};

// A watch over the session this process runs in, that reports idleness
// after `ms` milliseconds without input. It uses, in this order: GNOME's
// idle monitor on the session bus, the Wayland compositor's
// ext_idle_notifier_v1 or org_kde_kwin_idle, or the X server's idle time.
// Throws DisplayError naming what is missing when the desktop offers none.
std::unique_ptr<IdleWatch> open_idle_watch(unsigned ms);

}  // namespace marivell
