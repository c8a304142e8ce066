// SPDX-License-Identifier: MIT
#pragma once

#include <array>

#include "surface/surface.h"

namespace marivell {

// Keeps track of what each of a surface's buffers shows, when frames are
// drawn into the buffers in turn and each frame changes only some parts of
// the last. A buffer that comes round again holds an older frame; before
// the next frame is drawn into it, the parts changed since that frame are
// copied from the buffer holding the latest one.
class BufferDamage {
public:
    static constexpr int BUFFERS = 2;
    // Rectangles remembered per frame; a frame that changed more counts as
    // changed whole.
    static constexpr int MOST_RECTS = 32;
    static constexpr int MOST_STALE = BUFFERS * MOST_RECTS;

    // New buffers of w x h that show nothing yet.
    void reset(int w, int h);

    // What buffer `b` lacks of the latest frame: writes the rectangles to
    // `stale` (room for MOST_STALE) and returns how many, and sets `source`
    // to the buffer that holds the latest frame. Nothing is stale before
    // the first frame, nor in the buffer that holds the latest.
    int stale(int b, Rect* stale, int& source) const;

    // Buffer `b` now holds a new frame, which differs from the one before it
    // in `rects` (clipped here to the buffer).
    void presented(int b, const Rect* rects, int count);
    // The same for a frame that differs everywhere.
    void presented_whole(int b);

    // The latest frame's changes, clipped, for reporting to the compositor.
    const Rect* latest() const { return changes_[latest_slot()].rects.data(); }
    int latest_count() const { return changes_[latest_slot()].count; }

private:
    struct Changes {
        std::array<Rect, MOST_RECTS> rects{};
        int count = 0;
    };
    int latest_slot() const { return frame_ % BUFFERS; }

    int w_ = 0, h_ = 0;
    long frame_ = 0;                       // the latest frame's number; 0 before any
    std::array<long, BUFFERS> held_{};     // the frame each buffer holds; 0 for none
    std::array<Changes, BUFFERS> changes_; // of the latest frames, by frame number modulo BUFFERS
};

}  // namespace marivell
