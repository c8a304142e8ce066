#include "scene/scene.h"

namespace marivell {

Scene::Scene(int w, int h) : plate_(w, h), fish_(plate_), bubbles_(plate_) {}

void Scene::step(Surface& screen, double t, double dt)
{
    plate_.step(screen, t);
    bubbles_.step(screen, t, dt);
    fish_.step(screen, t);
}

}  // namespace marivell
