// SPDX-License-Identifier: MIT
// What a Wayland seat's pointer and touch mean to the run, decided apart
// from the protocol so that a recorded sequence of events can be replayed
// without a compositor.
#pragma once

#include "display/display.h"

namespace marivell {

// Where a pointer or a finger is: on one of the program's pictures, on a
// window frame that a decoration library draws around the picture (its
// title bar, buttons and edges), or nowhere the program has been told of.
enum class InputPlace { picture, frame, unknown };

class SeatInput {
public:
    explicit SeatInput(Role role) : role_(role) {}

    void pointer_entered(InputPlace place) { pointer_at_ = place; }
    void pointer_left() { pointer_at_ = InputPlace::unknown; }
    // A button press or a turn of the wheel: whether it is a touch of the
    // mouse that ends the run. Over the frame the press moves, resizes or
    // closes the window and is the frame's own; a press the compositor
    // sends before saying where the pointer is still counts.
    bool press_counts() const { return listens() && pointer_at_ != InputPlace::frame; }

    // A finger comes down: on the picture it ends the run as a button
    // press does; on the frame it is the frame's. Lifting, moving and
    // cancelling a finger end nothing, as releasing a button does not.
    bool touch_down(InputPlace place) const { return listens() && place == InputPlace::picture; }

private:
    // The wallpaper leaves all input to the desktop.
    bool listens() const { return role_ != Role::wallpaper; }

    Role role_;
    InputPlace pointer_at_ = InputPlace::unknown;
};

}  // namespace marivell
