#include "scene/scene.h"

namespace marivell {

Scene::Scene(int w, int h) : Scene(Artwork(Framing::cover(w, h).scale()), w, h) {}

// The fish's frames are prepared beside the plate's framing, on a second
// thread: neither needs the other.
Scene::Scene(const Artwork& art, int w, int h)
    : Scene(art, w, h, std::async(std::launch::async, [&art, w, h] {
                return FishFrames::prepare(art.sheet(), art.frame_width(), art.frame_height(),
                                           Framing::cover(w, h).scale());
            }))
{
}

Scene::Scene(const Artwork& art, int w, int h, std::future<FishFrames> fish_frames)
    : plate_(art.plate(), w, h), fish_(plate_, fish_frames.get()), bubbles_(plate_)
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
