// SPDX-License-Identifier: MIT
// Any bytes as an image file: the checks made before decoding and the
// decode itself either refuse the file with a SurfaceError or load it within
// the limits, never crash, hang, or read or write astray.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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
    return 0;
}
