// SPDX-License-Identifier: MIT
#include "display/x11_screen_power.h"

#include <X11/Xmd.h>
#include <X11/extensions/dpms.h>

namespace marivell {

ScreenPower::ScreenPower(::Display* dpy) : dpy_(dpy)
{
    int event_base, error_base;
    // With a null `dpy` no DPMS call is made and off() stays false.
    capable_ = dpy_ && DPMSQueryExtension(dpy_, &event_base, &error_base) && DPMSCapable(dpy_);
}

bool ScreenPower::off(double now)
{
    // Found on at 5.0, the server is not asked again before 6.0.
    if (!capable_ || (!off_ && now < next_)) return off_;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    // A failed query or disabled DPMS counts as on.
    off_ = DPMSInfo(dpy_, &level, &enabled) && enabled && level != DPMSModeOn;
    next_ = now + ASK_WHILE_ON;
    return off_;
}

}  // namespace marivell
