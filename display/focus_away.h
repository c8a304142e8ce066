// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

namespace marivell {

// Tells from the focus of one kind of input device (the keyboards, or the
// pointers) when something else has taken the session from the saver: a
// screen locker puts its own surface above the saver and takes the input
// for itself, and does not give it back while locked. KDE's and GNOME's
// lock screens take the keyboard; sway 1.7 under swaylock (the
// input-inhibitor protocol) takes the pointer away from the saver's surfaces
// but hands the keyboard straight back to them, while the keys go to the
// locker. So the saver watches both kinds, each with one of these.
//
// The focus leaving the saver's surfaces is only a sign once it had come to
// them: before its first arrival the compositor is still placing them. And
// it must stay away: the focus moving from one monitor's surface to
// another's (a leave, then an enter at once) is no reason to end.
class FocusAway {
public:
    // How long the focus may be away from every saver surface before the
    // session counts as taken; short enough that the saver is gone within a
    // second of the lock, long enough for a focus move between monitors.
    static constexpr double AWAY_LIMIT = 0.3;  // seconds

    // `device` came to one of the saver's surfaces.
    void enter(const void* device);
    // `device` left the saver's surfaces at `now` (seconds on a steady clock).
    void leave(const void* device, double now);
    // `device` is gone from the seat (unplugged, a wireless one gone to
    // sleep): not a sign of anything; the watch waits for a new arrival.
    void forget(const void* device);

    // Whether no device is on the saver any more, after one had been:
    // nothing is drawn then, as the saver may already lie under a lock.
    bool away() const { return away_; }
    // Whether the focus has stayed away for longer than AWAY_LIMIT.
    bool gone(double now) const { return away_ && now - since_ > AWAY_LIMIT; }
    // Milliseconds until gone() may turn true, for a wait on the display;
    // -1 (no limit) while the focus is not away.
    int wait_ms(double now) const;

private:
    std::vector<const void*> known_;  // the devices that came to a saver surface
    std::vector<const void*> on_;     // those on a saver surface now
    bool away_ = false;
    double since_ = 0;  // when the last device left
};

}  // namespace marivell
