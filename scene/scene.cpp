// SPDX-License-Identifier: MIT
#include "scene/scene.h"

#include <stdexcept>

namespace marivell {

namespace {

// The fish's frames are prepared on a second thread, from the run's frames
// for the scene's scale, while the plate is framed and first painted:
// neither needs the other. The run's artwork outlives the scene.
// The scale is taken before the thread starts, so that a size the scene
// refuses is refused here.
PendingFrames prepare_fish(const Artwork& art, int w, int h)
{
    const double scale = Framing::cover(w, h).scale();
    return {art.fish().fw, art.fish().fh, std::async(std::launch::async, [&art, scale] {
                return FishFrames::prepare(art.fish_for(scale), scale);
            })};
}

// The same from frames of the scene's own, which go once prepared unless
// the scene shares their pixels.
PendingFrames prepare_fish(FishSheet&& sheet, int w, int h)
{
    const int fw = sheet.fw, fh = sheet.fh;
    const double scale = Framing::cover(w, h).scale();
    return {fw, fh, std::async(std::launch::async, [sheet = std::move(sheet), scale] {
                return FishFrames::prepare(sheet, scale);
            })};
}

long area(const Rect& r) { return long(r.w) * r.h; }

}  // namespace

Scene::Scene(int w, int h) : Scene(Artwork(Framing::cover(w, h).scale()), PhotoUse::kept, w, h) {}

Scene::Scene(const Artwork& art, int w, int h) : Scene(art.plate(), PhotoUse::kept, w, h, prepare_fish(art, w, h))
{
}

Scene::Scene(Artwork&& art, int w, int h) : Scene(std::move(art), PhotoUse::once, w, h) {}

// The images are moved along to where they are used, so that where the
// scene holds the only reference to one, it goes as soon as it has been used.
Scene::Scene(Artwork&& art, PhotoUse use, int w, int h)
    : Scene(art.take_plate(), use, w, h, prepare_fish(art.take_fish(), w, h))
{
}

Scene::Scene(Surface photo, PhotoUse use, int w, int h, PendingFrames fish)
    : plate_(std::move(photo), w, h, use), fish_(plate_, std::move(fish)), bubbles_(plate_)
{
    // After the first whole paint only what the fish and the bubbles cover
    // is ever painted again: the fish's box, and the bubbles' columns where
    // they leave it.
    std::vector<Rect> under{fish_.reach()};
    for (const Rect& column : bubbles_.reach())
        for (const Rect& part : difference(column, under.front())) under.push_back(part);
    plate_.keep_under(under);
}

void Scene::repaint()
{
    if (!plate_.can_paint_whole()) throw std::logic_error("this scene has let its photograph go");
    painted_ = false;
}

void Scene::step(Surface& screen, double t, double dt)
{
    // Outside what the last frame drew the screen still shows the bare
    // plate, so painting the plate back there makes the whole of it fresh.
    changed_count_ = 0;
    if (painted_) {
        for (int i = 0; i < drawn_count_; ++i) plate_.restore(screen, drawn_[i]);
        // The last frame's bubbles; its fish is handed over with this frame's.
        for (int i = 0; i + 1 < drawn_count_; ++i) changed_[changed_count_++] = drawn_[i];
    } else {
        plate_.step(screen, t);
        changed_[changed_count_++] = {0, 0, screen.width(), screen.height()};
    }
    const Rect last_fish = drawn_[drawn_count_ > 0 ? drawn_count_ - 1 : 0];
    bubbles_.step(screen, t, dt);
    fish_.step(screen, t);

    drawn_count_ = 0;
    for (int i = 0; i < bubbles_.drawn_count(); ++i) drawn_[drawn_count_++] = bubbles_.drawn()[i];
    drawn_[drawn_count_++] = fish_.drawn();
    if (painted_) {
        for (int i = 0; i + 1 < drawn_count_; ++i) changed_[changed_count_++] = drawn_[i];
        // The fish moves a few pixels a frame, so the box round both its
        // places is barely larger than either: handed over once, its pixels
        // are copied once by the display instead of nearly twice.
        const Rect& fish = fish_.drawn();
        const Rect both = bounding(last_fish, fish);
        if (area(both) <= area(last_fish) + area(fish)) {
            changed_[changed_count_++] = both;
        } else {
            changed_[changed_count_++] = last_fish;
            changed_[changed_count_++] = fish;
        }
    }
    painted_ = true;
}

}  // namespace marivell
