// SPDX-License-Identifier: MIT
#include "scene/fish.h"

#include <cmath>

#include "scene/assets.h"

namespace marivell {

namespace {
// Along the back the fish is seen through more water: darker and bluer.
constexpr Color BACK_TINT{196, 208, 232, 255};
constexpr double SQUEEZE_DEPTH = 0.8;
// The body rolls with each beat of the tail and leans once per lap, in degrees.
constexpr double ROLL_WAG = 3.2, ROLL_LAP = 4.0, ROLL_LAP_PHASE = 0.6;
// The bob, in plate pixels, its period in seconds and its phase.
constexpr double BOB = 2.5, BOB_PERIOD = 6.5, BOB_PHASE = 1.3;
// At least one pixel per tail frame; no sheet may hold more pixels than
// the largest plate, so a hostile header cannot cost gigabytes.
constexpr ImageLimits SHEET_LIMITS{PHASES, 1, PHASES * MAX_FRAME_W, MAX_FRAME_H, 16384LL * 16384};
}  // namespace

FishPose FishPose::at(double t, int fw, double scale)
{
    FishPose p;
    double lap = std::fmod(t, LAP_T);
    if (lap < 0) lap += LAP_T;
    if (lap >= LAP_T) lap = 0;  // a hair below zero rounds up to a whole lap
    p.phi = 2 * M_PI * lap / LAP_T;
    p.x = LAP_C.x + LAP_RX * std::sin(p.phi);
    p.y = LAP_C.y + LAP_RY * std::cos(p.phi);
    p.z = std::cos(p.phi);
    const double depth = 0.5 + 0.5 * p.z;
    p.zoom = (FISH_W / fw) * (BACK_SCALE + (1 - BACK_SCALE) * depth) * scale;
    p.wag = 2 * M_PI * (WAG_BEATS * t / LAP_T);
    // Whole tail steps, truncated, then reduced as doubles: exact, and
    // free of integer overflow however long the run.
    const double step = std::trunc(p.wag / (2 * M_PI) * PHASES);
    p.phase = static_cast<int>(std::fmod(std::fmod(step, PHASES) + PHASES, PHASES));
    p.facing = std::cos(p.phi) >= 0 ? 1 : -1;
    const double d = std::min(std::fabs(p.phi - M_PI / 2), std::fabs(p.phi - 3 * M_PI / 2));
    if (d < TURN) p.q = 1 - SQUEEZE_DEPTH * (0.5 + 0.5 * std::cos(M_PI * d / TURN));
    // The body rolls with each beat of the tail and leans once per lap.
    p.roll = (ROLL_WAG * std::sin(p.wag) + ROLL_LAP * std::sin(p.phi + ROLL_LAP_PHASE)) * p.facing;
    // Slightly transparent through the far water.
    if (p.z < 0) p.alpha = static_cast<int>(255 + 23 * p.z);
    // The bob runs four times per lap.
    p.bob = BOB * std::sin(2 * M_PI * t / BOB_PERIOD + BOB_PHASE);
    return p;
}

FishPlacement FishPlacement::of(const FishPose& pose, int fw, int fh, const Framing& framing)
{
    FishPlacement pl;
    int rw, rh;
    Surface::rotated_size(fw, fh, pose.roll, pose.zoom, rw, rh);
    pl.turned_w = rw;
    const int qw = pose.q < 1 ? std::max(2, static_cast<int>(rw * pose.q)) : rw;
    const Point c = framing.to_screen(pose.x, pose.y + pose.bob);
    pl.box = {static_cast<int>(c.x - qw / 2.0), static_cast<int>(c.y - rh / 2.0), qw, rh};
    // Undo each step in turn: the placement, the squeeze, the turn and zoom
    // about the turned box's centre.
    pl.to_frame = Affine::translate(fw / 2.0, fh / 2.0) * Affine::scale(1 / pose.zoom, 1 / pose.zoom) *
                  Affine::rotate(-pose.roll) * Affine::translate(-rw / 2.0, -rh / 2.0) *
                  Affine::scale(double(rw) / qw, 1) * Affine::translate(-pl.box.x, -pl.box.y);
    return pl;
}

namespace {
// Where even the nearest fish is drawn at half the sheet's size or less,
// half the sheet's pixels carry everything drawn. Halving keeps each frame's
// own columns only for an even frame width.
bool half_serves(int fw, double scale) { return fw % 2 == 0 && FISH_W / fw * scale <= 0.5; }
}  // namespace

FishSheet FishSheet::read(double largest_scale)
{
    auto read = [&](const std::string& path, const ImageLimits& limits) {
        return FishSheet::read(path, limits, largest_scale);
    };
    return load_asset("fish.png", read, SHEET_LIMITS);
}

FishSheet FishSheet::read(const std::string& path, const ImageLimits& limits, double largest_scale)
{
    FishSheet sheet;
    // The frame's size is taken from the frames read: the loader asks about
    // halving only where a frame could be halved on its own, so the question
    // alone does not always come.
    int sheet_h = 0;
    bool halved = false;
    std::vector<Surface> frames = Surface::load_alpha_frames(path, limits, PHASES, [&](int w, int h) {
        sheet_h = h;
        return halved = half_serves(w / PHASES, largest_scale);
    });
    const Surface& first = frames.front();
    sheet.stored = halved ? 0.5 : 1;
    sheet.fw = halved ? 2 * first.width() : first.width();
    sheet.fh = halved ? sheet_h : first.height();
    // Each frame goes as soon as its visible part is kept.
    sheet.frames.reserve(PHASES);
    for (Surface& frame : frames) {
        sheet.frames.emplace_back(frame);
        frame = Surface();
    }
    return sheet;
}

FishSheet FishSheet::of(const Surface& strip, int fw, int fh)
{
    FishSheet sheet;
    sheet.fw = fw;
    sheet.fh = fh;
    const int stored_w = strip.width() / PHASES;
    sheet.stored = double(stored_w) / fw;
    sheet.frames.reserve(PHASES);
    for (int i = 0; i < PHASES; ++i) sheet.frames.emplace_back(strip.sub({i * stored_w, 0, stored_w, strip.height()}));
    return sheet;
}

bool FishSheet::halves_for(double scale) const { return stored == 1 && half_serves(fw, scale); }

FishSheet FishSheet::halved() const
{
    // The same pixels as frames read at half size: halving is an exact
    // average either way.
    FishSheet half;
    half.fw = fw;
    half.fh = fh;
    half.stored = stored / 2;
    half.frames.reserve(frames.size());
    for (const Sampler& frame : frames) half.frames.push_back(Sampler::halved(frame));
    return half;
}

FishFrames FishFrames::prepare(const FishSheet& sheet, double scale)
{
    if (sheet.halves_for(scale)) return prepare(sheet.halved(), scale);
    FishFrames f;
    f.fw = sheet.fw;
    f.fh = sheet.fh;
    f.stored = sheet.stored;
    // The fish is drawn largest at the near point and narrowest at a side
    // point, squeezed to its least width at half depth; both in stored pixels.
    const double nearest = FISH_W / f.fw * scale / f.stored;
    const double narrowest = nearest * (BACK_SCALE + (1 - BACK_SCALE) * 0.5) * (1 - SQUEEZE_DEPTH);
    f.by_phase.reserve(PHASES);
    for (const Sampler& frame : sheet.frames) {
        f.by_phase.emplace_back(frame, nearest);
        f.by_phase.back().add_narrower_copies(narrowest);
    }
    return f;
}

FishFrames FishFrames::prepare(const Surface& strip, int fw, int fh, double scale)
{
    return prepare(FishSheet::of(strip, fw, fh), scale);
}

FishFrames FishFrames::prepare(const Surface& strip, double scale)
{
    return prepare(strip, strip.width() / PHASES, strip.height(), scale);
}

FishFrames FishFrames::load(double scale) { return prepare(FishSheet::read(scale), scale); }

Fish::Fish(const BowlPlate& plate) : Fish(plate, FishFrames::load(plate.scale())) {}

Fish::Fish(const BowlPlate& plate, FishFrames frames)
    : plate_(plate), fw_(frames.fw), fh_(frames.fh), frames_(std::move(frames))
{
}

Fish::Fish(const BowlPlate& plate, PendingFrames frames)
    : plate_(plate), fw_(frames.fw), fh_(frames.fh), pending_(std::move(frames.frames))
{
}

const FishFrames& Fish::frames() const
{
    if (pending_.valid()) frames_ = pending_.get();
    return frames_;
}

Rect Fish::reach() const
{
    // A walk round the lap. At each point the box is at its largest with
    // the tail's share of the roll at its most and the bob at either end;
    // between two points it moves and grows by less than the margin: its
    // centre by the lap's half-axes per radian, its size by the squeeze's,
    // the depth's and the lean's steepest changes.
    constexpr int STEPS = 8192;
    const double step = 2 * M_PI / STEPS, scale = plate_.scale();
    int widest, tallest;
    Surface::rotated_size(fw_, fh_, ROLL_WAG + ROLL_LAP, FISH_W / fw_ * scale, widest, tallest);
    const double squeeze_rate = M_PI / 2 * SQUEEZE_DEPTH / TURN;
    const double size_rate = (1 - BACK_SCALE) / 2 + ROLL_LAP * M_PI / 180;
    const int margin = 2 + int(std::ceil(step * ((LAP_RX + LAP_RY) * scale + widest * squeeze_rate +
                                                 (widest + tallest) * size_rate)));
    const int bob = int(std::ceil(BOB * scale));
    Rect all;
    for (int i = 0; i < STEPS; ++i) {
        FishPose p = FishPose::at(LAP_T * i / STEPS, fw_, scale);
        p.roll = ROLL_WAG + ROLL_LAP * std::fabs(std::sin(p.phi + ROLL_LAP_PHASE));
        p.bob = 0;
        const Rect box = FishPlacement::of(p, fw_, fh_, plate_.framing()).box;
        all = i == 0 ? box : bounding(all, box);
    }
    return {all.x - margin, all.y - margin - bob, all.w + 2 * margin, all.h + 2 * (margin + bob)};
}

void Fish::step(Surface& screen, double t)
{
    const FishFrames& ready = frames();
    const FishPose pose = FishPose::at(t, fw_, plate_.scale());
    const FishPlacement pl = FishPlacement::of(pose, fw_, fh_, plate_.framing());
    const std::uint8_t alpha = pose.alpha < 0 ? 255 : static_cast<std::uint8_t>(pose.alpha);
    const Sampler& frame = ready.by_phase[pose.phase];
    const Affine to_stored = Affine::scale(ready.stored, ready.stored);
    if (pose.facing > 0) {
        drawn_ = frame.draw(screen, to_stored * pl.to_frame, pl.box, alpha);
    } else {
        // Along the back: the front frame turned left to right and tinted.
        const Affine mirror{-1, 0, double(fw_), 0, 1, 0};
        drawn_ = frame.draw(screen, to_stored * mirror * pl.to_frame, pl.box, alpha, BACK_TINT);
    }
}

}  // namespace marivell
