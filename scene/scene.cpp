// SPDX-License-Identifier: MIT
#include "scene/scene.h"

namespace marivell {

Scene::Scene(int w, int h) : Scene(Artwork(Framing::cover(w, h).scale()), w, h) {}

Scene::Scene(const Artwork& art, int w, int h)
    : Scene(art.plate(), art.fish_frames(), art.frame_width(), art.frame_height(), w, h)
{
}

Scene::Scene(Artwork&& art, int w, int h)
    : Scene(art.take_plate(), art.take_fish_frames(), art.frame_width(), art.frame_height(), w, h)
{
}

// The fish's frames are prepared beside the plate's framing, on a second
// thread: neither needs the other. The images are moved along to where
// they are used, so that where the scene holds the only reference to one,
// it goes as soon as it has been used.
Scene::Scene(Surface photo, std::vector<Surface> fish, int fw, int fh, int w, int h)
    : Scene(std::move(photo), w, h, std::async(std::launch::async, [fish = std::move(fish), fw, fh, w, h]() mutable {
                return FishFrames::prepare(std::move(fish), fw, fh, Framing::cover(w, h).scale());
            }))
{
}

Scene::Scene(Surface photo, int w, int h, std::future<FishFrames> fish_frames)
    : plate_(std::move(photo), w, h), fish_(plate_, fish_frames.get()), bubbles_(plate_)
{
}

void Scene::step(Surface& screen, double t, double dt)
{
    // Outside what the last frame drew the screen still shows the bare
    // plate, so painting the plate back there makes the whole of it fresh.
    changed_count_ = 0;
    if (painted_) {
        for (int i = 0; i < drawn_count_; ++i) {
            plate_.restore(screen, drawn_[i]);
            changed_[changed_count_++] = drawn_[i];
        }
    } else {
        plate_.step(screen, t);
        changed_[changed_count_++] = {0, 0, screen.width(), screen.height()};
    }
    bubbles_.step(screen, t, dt);
    fish_.step(screen, t);

    drawn_count_ = 0;
    for (int i = 0; i < bubbles_.drawn_count(); ++i) drawn_[drawn_count_++] = bubbles_.drawn()[i];
    drawn_[drawn_count_++] = fish_.drawn();
    if (painted_)
        for (int i = 0; i < drawn_count_; ++i) changed_[changed_count_++] = drawn_[i];
    painted_ = true;
}

}  // namespace marivell
