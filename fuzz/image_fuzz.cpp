// SPDX-License-Identifier: MIT
// Any bytes as an image file: the checks made before decoding and the
// decode itself either refuse the file with a SurfaceError or load it within
// the limits, never crash, hang, or read or write astray; a fish sheet that
// loads is drawn.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "scene/bowl_plate.h"
#include "scene/fish.h"
#include "surface/png.h"
#include "surface/surface.h"

using namespace marivell;

namespace {

// Small enough that a fuzzing process never needs much memory, large
// enough for every kind of header and chunk to be reached.
constexpr ImageLimits LIMITS{1, 1, 4096, 4096, 4096LL * 1024};

void require(bool holds)
{
    if (!holds) std::abort();
}

// The loaders read files: each input is written to one file of this
// process's own, in memory-backed /dev/shm where it exists.
const std::string& scratch_path()
{
    static const std::string path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/marivell-image-fuzz-" + std::to_string(getpid()) + ".png";
    }();
    return path;
}

void remove_scratch() { unlink(scratch_path().c_str()); }

// Outputs the fish is drawn on: one small enough that every sheet is read
// halved where it can be, one where the nearest fish is drawn near the
// sheet's own size; each over a plain plate made once.
constexpr int VIEWS[][2] = {{64, 36}, {480, 270}};

const BowlPlate& plate_for(int view)
{
    static const Surface photo = Surface::opaque(PW, PH);
    static const BowlPlate plates[] = {{photo, VIEWS[0][0], VIEWS[0][1]}, {photo, VIEWS[1][0], VIEWS[1][1]}};
    return plates[view];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool cleanup_registered = (std::atexit(remove_scratch), true);
    (void)cleanup_registered;
    const int fd = open(scratch_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0);
    require(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);

    for (auto load : {Surface::load_opaque, Surface::load_alpha}) {
        try {
            const Surface s = load(scratch_path(), LIMITS);
            require(s.width() >= LIMITS.min_w && s.width() <= LIMITS.max_w);
            require(s.height() >= LIMITS.min_h && s.height() <= LIMITS.max_h);
        } catch (const SurfaceError&) {
            // Refused, with a message for the user: what must happen to bad files.
        }
    }
    // The reading at half size, two rows at a time, that fish.png takes
    // where the fish is drawn small.
    try {
        int w = 0, h = 0;
        const Surface s = Surface::load_alpha_halving(scratch_path(), LIMITS, [&](int fw, int fh) {
            w = fw;
            h = fh;
            return true;
        });
        require(s.width() == (w + 1) / 2 && s.height() == (h + 1) / 2);
    } catch (const SurfaceError&) {
    }
    // The reading frame by frame that fish.png takes, in the parts a file
    // may declare, each on a thread of its own, at full size and halved.
    for (const bool halve : {false, true}) {
        try {
            int w = 0, h = 0;
            {
                const png::Reader header(scratch_path(), LIMITS);
                w = header.width();
                h = header.height();
            }
            const auto frames =
                Surface::load_alpha_frames(scratch_path(), LIMITS, 8, [&](int, int) { return halve; });
            // Frames of odd width are never halved: halving them alone would
            // average columns of two frames.
            const int fw = w / 8;
            const bool halved = halve && fw % 2 == 0;
            require(frames.size() == 8);
            for (const Surface& f : frames)
                require(f.width() == (halved ? (fw + 1) / 2 : fw) && f.height() == (halved ? (h + 1) / 2 : h));
        } catch (const SurfaceError&) {
        }
    }
    // The sheet as the fish reads it for each view. A sheet that is read is
    // drawn: nothing after the read may fail, so an error there escapes and
    // is a finding. It is made ready and drawn at moments of the lap where
    // the fish is nearest, farthest and turning.
    for (int view = 0; view < 2; ++view) {
        const BowlPlate& plate = plate_for(view);
        std::optional<FishSheet> sheet;
        try {
            sheet = FishSheet::read(scratch_path(), LIMITS, plate.scale());
        } catch (const SurfaceError&) {
            continue;
        }
        require(sheet->fw >= 1 && sheet->fh >= 1 && sheet->frames.size() == PHASES);
        Fish fish(plate, FishFrames::prepare(*sheet, plate.scale()));
        Surface screen = Surface::opaque(VIEWS[view][0], VIEWS[view][1]);
        for (const double t : {0.0, LAP_T / 4, LAP_T / 2, LAP_T * 3 / 4, LAP_T / 3}) {
            fish.step(screen, t);
            const Rect& box = fish.drawn();
            require(box.w >= 1 && box.h >= 1);
        }
    }
    return 0;
}
