// SPDX-License-Identifier: MIT
#pragma once

#include <future>
#include <vector>

#include "scene/bowl_plate.h"
#include "surface/affine.h"
#include "surface/sampler.h"
#include "surface/surface.h"

namespace marivell {

constexpr Point LAP_C{950.0, 640.0};  // centre of the lap ellipse
constexpr double LAP_RX = 298.0;      // half-width of the lap
constexpr double LAP_RY = 115.0;      // half-depth of the lap, as seen
constexpr double LAP_T = 26.0;        // seconds per lap
constexpr double FISH_W = 605.0;      // a sheet frame's width when nearest
constexpr double BACK_SCALE = 0.8;    // size when farthest
constexpr int WAG_BEATS = 19;         // tail cycles per lap
constexpr double TURN = 0.5;          // half-width of a turn, radians of lap
constexpr int PHASES = 8;             // tail positions in the sheet
// The largest frame fish.png may hold: eight of them cover the nearest fish
// on the largest output.
constexpr int MAX_FRAME_W = 8192, MAX_FRAME_H = 8192;

// Where the fish is and how it is drawn at one moment; a pure function of t.
struct FishPose {
    double phi = 0;    // lap angle, [0, 2 pi)
    double x = 0, y = 0;  // lap point in plate pixels, before the bob
    double z = 0;      // 1 nearest, -1 farthest
    double zoom = 0;   // sheet pixels to screen pixels
    double wag = 0;    // wag angle, radians
    int phase = 0;     // tail frame, 0..7
    int facing = 1;    // +1 front frames, -1 back frames
    double q = 1;      // horizontal squeeze through a turn
    double roll = 0;   // degrees, counter-clockwise
    int alpha = -1;    // overall alpha along the back, -1 for none
    double bob = 0;    // plate pixels

    static FishPose at(double t, int fw, double scale);
};

// The screen box a pose fills and the map from that box back into the frame.
struct FishPlacement {
    Rect box;            // top-left and size, as turned, zoomed and squeezed
    int turned_w = 0;    // width after turning and zooming, before the squeeze
    Affine to_frame;     // screen point -> frame point

    static FishPlacement of(const FishPose& pose, int fw, int fh, const Framing& framing);
};

// The sheet's frames as read from fish.png, each trimmed to what is
// visible, at full size or halved: what every view's frames are made from.
struct FishSheet {
    int fw = 0, fh = 0;  // a frame's size in the file
    double stored = 1;   // pixels kept per frame pixel: 1, or 0.5 for a halved sheet
    std::vector<Sampler> frames;

    // Reads fish.png for views of at most `largest_scale`: at half size,
    // two rows at a time, where that serves every one of them, so that the
    // full sheet is never held.
    static FishSheet read(double largest_scale);
    // The same from the file at `path` within `limits`; throws SurfaceError.
    static FishSheet read(const std::string& path, const ImageLimits& limits, double largest_scale);
    // The same from a strip of PHASES frames of fw x fh side by side, full
    // size or halved.
    static FishSheet of(const Surface& strip, int fw, int fh);
    // Whether a view of `scale` draws from halved frames: where even its
    // nearest fish is drawn at half the sheet's size or less.
    bool halves_for(double scale) const;
    // Full-size frames halved, exactly as frames read at half size.
    FishSheet halved() const;
};

// The sheet's frames made ready to draw at one output's scale. Only the
// front frames are kept: the back frames are the same drawn mirrored and
// tinted.
struct FishFrames {
    int fw = 0, fh = 0;  // a frame's size in the sheet as drawn
    double stored = 1;   // pixels kept per frame pixel: 1, or 0.5 for a halved sheet
    std::vector<Sampler> by_phase;

    // Prepares the frames for one view from `sheet`, which is only read and
    // may be shared: where the view draws the sheet's frames at about their
    // own size it shares their pixels. Full-size frames are first halved
    // where halved ones would have been read (better done once beforehand).
    static FishFrames prepare(const FishSheet& sheet, double scale);
    // The same from a strip of PHASES frames side by side, full size or
    // halved, or from a full-size strip alone.
    static FishFrames prepare(const Surface& strip, int fw, int fh, double scale);
    static FishFrames prepare(const Surface& strip, double scale);
    // Reads fish.png for one view and prepares it.
    static FishFrames load(double scale);
};

// Frames still being prepared on another thread, of fw x fh in the sheet.
struct PendingFrames {
    int fw = 0, fh = 0;
    std::future<FishFrames> frames;
};

class Fish {
public:
    explicit Fish(const BowlPlate& plate);
    Fish(const BowlPlate& plate, FishFrames frames);
    // With frames still being prepared: the first step waits for them.
    Fish(const BowlPlate& plate, PendingFrames frames);

    void step(Surface& screen, double t);
    // The screen box the last step drew into.
    const Rect& drawn() const { return drawn_; }
    // A screen box that holds every box any step draws into.
    Rect reach() const;

    int frame_width() const { return fw_; }
    int frame_height() const { return fh_; }
    // The frames, once they are ready.
    const FishFrames& frames() const;

private:
    const BowlPlate& plate_;
    int fw_ = 0, fh_ = 0;
    mutable std::future<FishFrames> pending_;
    mutable FishFrames frames_;
    Rect drawn_;
};

}  // namespace marivell
