// SPDX-License-Identifier: MIT
#pragma once

#include <X11/Xlib.h>

namespace marivell {

// Whether the X server has switched its monitors off (DPMS standby, suspend
// or off): a saver shown there is seen by nobody. The server sends no event
// when the power changes, so it is asked: seldom while the monitors are on,
// since a saver that draws anyway loses nothing by learning late, and every
// frame while they are off, so that the picture moves again within a frame
// of their coming back.
class ScreenPower {
public:
    static constexpr double ASK_WHILE_ON = 1.0;  // seconds between questions while on

    // On the connection `dpy`; a server without DPMS is taken as always on.
    explicit ScreenPower(::Display* dpy);

    // Whether the monitors are off now, at `now` (seconds on a steady clock).
    bool off(double now);

private:
    ::Display* dpy_;
    bool capable_ = false;
    bool off_ = false;
    double next_ = 0;  // when to ask again while on
};

}  // namespace marivell
