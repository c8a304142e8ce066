// SPDX-License-Identifier: MIT
#pragma once

#include "surface/surface.h"

namespace marivell {

// The photograph, in plate pixels.
constexpr int PW = 1920;
constexpr int PH = 1280;

struct Point {
    double x = 0, y = 0;
};

// The centre of the bowl, on which the picture is framed.
constexpr Point BOWL_C{950.0, 660.0};
// The top of the bowl's rim; wide screens keep it in view.
constexpr double RIM_TOP = 90.0;

// Which part of the photograph fills an output of w x h, and how plate
// coordinates land on it.
struct Framing {
    int w = 0, h = 0;
    double s = 0;  // cover scale, before truncation of the crop
    Rect crop;     // plate pixels shown

    static Framing cover(int w, int h);
    Point to_screen(double x, double y) const;
    double scale() const;
};

// The background: the photograph cropped to cover the output, centred on
// the bowl, resized once to the output's size.
class BowlPlate {
public:
    // Frames `photo`, the decoded plate, which may be shared with other
    // views: it is only read, and kept only where the view shows it as it is.
    BowlPlate(Surface photo, int w, int h);
    // Reads the plate for itself.
    BowlPlate(int w, int h);

    // Reads plate.png, or stops with the message the user sees.
    static Surface load();

    Point to_screen(double x, double y) const { return framing_.to_screen(x, y); }
    double scale() const { return framing_.scale(); }
    const Framing& framing() const { return framing_; }

    void step(Surface& screen, double t);
    // Paints the background back into the part `r` of the screen only.
    void restore(Surface& screen, const Rect& r) const;

private:
    Framing framing_;
    // Exactly the output's size: a view into the photograph where no resize
    // is needed, which keeps the photograph alive, else a resized copy.
    Surface view_;
};

}  // namespace marivell
