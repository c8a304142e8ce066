// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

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

// Whether a plate keeps the photograph for painting the whole output again
// whenever asked, or lets its share of it go after the first whole paint.
enum class PhotoUse { kept, once };

// The background: the photograph cropped to cover the output, centred on
// the bowl, resized to the output's size.
class BowlPlate {
public:
    // Frames `photo`, the decoded plate, which may be shared with other
    // views: it is only read.
    BowlPlate(Surface photo, int w, int h, PhotoUse use = PhotoUse::kept);
    // Reads the plate for itself.
    BowlPlate(int w, int h);

    // Reads plate.png, or stops with the message the user sees.
    static Surface load();

    Point to_screen(double x, double y) const { return framing_.to_screen(x, y); }
    double scale() const { return framing_.scale(); }
    const Framing& framing() const { return framing_; }

    // Only the parts `rs` of the output are ever painted over after the
    // first whole paint, so only those parts of a resized background are kept.
    void keep_under(const std::vector<Rect>& rs);
    // Paints the whole output.
    void step(Surface& screen, double t);
    // Whether `step` can still paint the whole output.
    bool can_paint_whole() const { return static_cast<bool>(photo_); }
    // Paints the background back into the part `r` of the screen only;
    // after a whole paint, where the screen has been painted over since.
    void restore(Surface& screen, const Rect& r) const;

private:
    Framing framing_;
    PhotoUse use_;
    // The crop of the photograph, a view into it that keeps it alive.
    Surface photo_;
    // Where the output is not the crop itself but a resized copy of it: the
    // part of the output that is painted over, taken from the first whole
    // paint. A resized copy of the whole output would cost as much memory as
    // the output itself.
    struct Kept {
        Rect part;
        Surface pixels;
    };
    bool resized_ = false;
    std::vector<Kept> kept_;
    bool kept_taken_ = false;
};

}  // namespace marivell
