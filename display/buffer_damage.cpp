// SPDX-License-Identifier: MIT
#include "display/buffer_damage.h"

#include <algorithm>

namespace marivell {

// This works out which rectangles a reused buffer must copy before it can take the next frame.
// Presenting a frame raises the frame number, records it for that buffer and stores the clipped
// changes in a slot chosen by that number; the stale query then gathers the changes of the frames
// the buffer missed. A reset must come first, as it sets the clipping size.
void BufferDamage::reset(int w, int h)
{
    w_ = w;
    h_ = h;
    frame_ = 0;
    held_.fill(0);
    for (Changes& c : changes_) c.count = 0;
}

int BufferDamage::stale(int b, Rect* stale, int& source) const
{
    source = b;
    if (frame_ == 0 || held_[b] == frame_) return 0;
    for (int i = 0; i < BUFFERS; ++i)
        if (held_[i] == frame_) source = i;
    const long behind = frame_ - held_[b];
    // A buffer that never showed a frame, or one older than the changes
    // remembered, is brought up to date whole.
    if (held_[b] == 0 || behind > BUFFERS) {
        stale[0] = {0, 0, w_, h_};
        return 1;
    }
    // Holding frame 3 when 5 is the latest, a buffer needs the changes of 4 and 5, from slots 0
    // and 1; overlapping rectangles are not merged.
    int n = 0;
    for (long f = held_[b] + 1; f <= frame_; ++f) {
        const Changes& c = changes_[f % BUFFERS];
        for (int i = 0; i < c.count; ++i) stale[n++] = c.rects[i];
    }
    return n;
}

void BufferDamage::presented(int b, const Rect* rects, int count)
{
    ++frame_;
    held_[b] = frame_;
    Changes& c = changes_[latest_slot()];
    c.count = 0;
    for (int i = 0; i < count; ++i) {
        const Rect r = intersection(rects[i], {0, 0, w_, h_});
        if (r.w == 0 || r.h == 0) continue;
        if (c.count == MOST_RECTS) {
            c.rects[0] = {0, 0, w_, h_};
            c.count = 1;
            return;
        }
        c.rects[c.count++] = r;
    }
}

void BufferDamage::presented_whole(int b)
{
    const Rect all{0, 0, w_, h_};
    presented(b, &all, 1);
}

}  // namespace marivell
