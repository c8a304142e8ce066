// SPDX-License-Identifier: MIT
// The display for rendering only: one output of the size asked for, whose
// pixels live in memory and are shown to nobody. No window system and no
// video driver is involved, so a capture starts at once wherever it runs.
#include <string>

#include "display/backends.h"

namespace marivell {

namespace {

class PlainOutput final : public Output {
public:
    PlainOutput(int w, int h)
    {
        try {
            frame_ = Surface::opaque(w, h);
        } catch (const SurfaceError&) {
            // Within the sizes a capture accepts, pixels fail only for want
            // of memory.
            throw DisplayError("cannot open a " + std::to_string(w) + "x" + std::to_string(h) +
                               " output: Out of memory");
        }
    }

    bool ready() const override { return true; }
    bool follow_size() override { return false; }
    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    Surface& frame() override { return frame_; }
    // Nothing shows the pixels: whoever rendered them reads them from frame().
    void present() override {}
    void present(const Rect*, int) override {}

private:
    Surface frame_;
};

class PlainDisplay final : public Display {
public:
    explicit PlainDisplay(const DisplayRequest& request) : output_(request.w, request.h) {}

    void wait() override {}

    bool poll(DisplayEvent& e) override
    {
        if (announced_) return false;
        announced_ = true;
        e = {DisplayEvent::Kind::output_added, 0, 0, &output_};
        return true;
    }

    bool lost() const override { return false; }

private:
    PlainOutput output_;
    bool announced_ = false;
};

}  // namespace

std::unique_ptr<Display> open_plain_display(const DisplayRequest& request)
{
    return std::make_unique<PlainDisplay>(request);
}

}  // namespace marivell
