// SPDX-License-Identifier: MIT
#include "scene/bowl_plate.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "scene/assets.h"

namespace marivell {

namespace {
// Every plate coordinate refers to the photograph's own pixels, so it may
// not be smaller; a larger one is cropped from its top-left corner. The
// upper bound keeps a hostile header from costing gigabytes.
constexpr ImageLimits PLATE_LIMITS{PW, PH, 16384, 16384, 16384LL * 16384};
}  // namespace

Framing Framing::cover(int w, int h)
{
    // Every scene is framed here first: an output of no pixels has no scale.
    if (w < 1 || h < 1)
        throw std::invalid_argument("cannot draw the scene at " + std::to_string(w) + "x" + std::to_string(h) +
                                    ": it needs at least 1x1 pixels");
    Framing f;
    f.w = w;
    f.h = h;
    f.s = std::max(double(w) / PW, double(h) / PH);
    const double cw = w / f.s, ch = h / f.s;
    const double cx = std::min(std::max(BOWL_C.x - cw / 2, 0.0), PW - cw);
    double cy = std::min(std::max(BOWL_C.y - ch / 2, 0.0), PH - ch);
    // Lift the crop so the rim stays in view on wide screens.
    if (PH - ch > RIM_TOP) cy = std::min(cy, RIM_TOP);
    // However thin the output, the crop keeps at least one plate pixel each
    // way, inside the plate.
    const int crop_w = std::max(1, int(cw)), crop_h = std::max(1, int(ch));
    f.crop = {std::min(int(cx), PW - crop_w), std::min(int(cy), PH - crop_h), crop_w, crop_h};
    return f;
}

Point Framing::to_screen(double x, double y) const
{
    return {(x - crop.x) * w / crop.w, (y - crop.y) * h / crop.h};
}

double Framing::scale() const { return double(w) / crop.w; }

Surface BowlPlate::load() { return load_asset("plate.png", Surface::load_opaque, PLATE_LIMITS); }

BowlPlate::BowlPlate(Surface photo, int w, int h, PhotoUse use) : framing_(Framing::cover(w, h)), use_(use)
{
    const Rect& c = framing_.crop;
    photo_ = photo.sub(c);
    resized_ = c.w != w || c.h != h;
    keep_under({{0, 0, w, h}});
}

BowlPlate::BowlPlate(int w, int h) : BowlPlate(load(), w, h) {}

void BowlPlate::keep_under(const std::vector<Rect>& rs)
{
    kept_.clear();
    kept_taken_ = false;
    if (!resized_) return;
    for (const Rect& r : rs) {
        const Rect part = intersection(r, {0, 0, framing_.w, framing_.h});
        // Fresh pages: they cost memory only once the first paint fills them.
        if (part.w > 0 && part.h > 0) kept_.push_back({part, Surface::opaque(part.w, part.h)});
    }
}

void BowlPlate::step(Surface& screen, double /*t*/)
{
    if (!photo_) throw std::logic_error("the plate's photograph is gone; it cannot paint the whole output again");
    if (!resized_) {
        screen.blit(photo_, 0, 0);
        return;
    }
    photo_.resize_into(screen);
    if (use_ == PhotoUse::once) photo_ = Surface();
    // The parts painted over later are taken from what was just painted,
    // after the photograph has gone, so that the two are never held at once.
    if (!kept_taken_) {
        for (Kept& k : kept_) k.pixels.blit(screen, k.part, 0, 0);
        kept_taken_ = true;
    }
}

void BowlPlate::restore(Surface& screen, const Rect& r) const
{
    if (!resized_) {
        screen.blit(photo_, r, r.x, r.y);
        return;
    }
    for (const Kept& k : kept_) {
        const Rect p = intersection(r, k.part);
        if (p.w > 0 && p.h > 0) screen.blit(k.pixels, {p.x - k.part.x, p.y - k.part.y, p.w, p.h}, p.x, p.y);
    }
}

}  // namespace marivell
