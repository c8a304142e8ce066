#include "scene/scene.h"

namespace marivell {

// The fish's sheet is read and prepared beside the plate, on a second
// thread: the two images do not depend on each other. Should the plate
// fail, the fish's work is waited for and dropped, and the plate's message
// is the one the user sees.
Scene::Scene(int w, int h)
    : Scene(w, h, std::async(std::launch::async, [w, h] { return FishFrames::load(Framing::cover(w, h).scale()); }))
{
}

Scene::Scene(int w, int h, std::future<FishFrames> fish_frames)
    : plate_(w, h), fish_(plate_, fish_frames.get()), bubbles_(plate_)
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
