// PNG files, read and written through libpng directly: every file is checked
// before anything is decoded, nothing of libpng's own reaches the terminal,
// and a written file is either whole or absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "surface/surface.h"

namespace marivell::png {

// The 32-bit layouts pixels are read into and written from, as bytes in
// memory on a little-endian machine: B, G, R, then X (ignored) or A.
enum class Layout { xrgb, argb };

// An open PNG file whose header has passed the checks: a regular file, of
// a byte size that can hold the declared image, whose declared size is
// within `limits`. Nothing large has been allocated yet.
class Reader {
public:
    // Throws SurfaceError with the reason, meant for the user, on any failure.
    Reader(const std::string& path, const ImageLimits& limits);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }

    // Decodes the whole image into w x h pixels of `layout`, rows `pitch`
    // bytes apart; straight (not premultiplied) alpha. Call once.
    void read(void* pixels, std::size_t pitch, Layout layout);
    // The same a row at a time: each row in turn is decoded into `row` (w
    // pixels) and handed to `take` with its index, so the whole image is
    // never held. An interlaced file comes whole first. Call once.
    void read_rows(std::uint32_t* row, Layout layout, const std::function<void(int y)>& take);

private:
    int fd_ = -1;
    int w_ = 0, h_ = 0;
    bool interlaced_ = false;
};

// The pixels of a frame to be written: xrgb is saved as RGB, argb (straight
// alpha) as RGBA.
struct Pixels {
    const void* data = nullptr;
    std::size_t pitch = 0;
    int w = 0, h = 0;
    Layout layout = Layout::xrgb;
};

// Writes `px` to `path` whole or not at all: the bytes go to a new file of
// an unpredictable name beside `path`, which is synced and renamed into
// place only once everything is written; the folder is synced after the
// rename, so the file is on disk under its name when this returns. `cancelled`, if given, is asked
// between blocks of output; when it says yes the write stops and leaves
// nothing behind. Throws SurfaceError with the reason (the system's own
// for a failed system call) on any failure.
void save(const Pixels& px, const std::string& path, const std::function<bool()>& cancelled = {});

}  // namespace marivell::png
