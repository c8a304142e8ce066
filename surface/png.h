// SPDX-License-Identifier: MIT
// PNG files, read and written through libpng directly: every file is checked
// before anything is decoded, nothing of libpng's own reaches the terminal,
// and a written file is either whole or absent. On reading, the compressed
// image data is inflated by libdeflate, in one call for each part, or for a
// large image by libpng from the file, a row at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    // bytes apart; straight (not premultiplied) alpha. A file in parts is
    // decoded a part at a time, so that only one part's data is held; if a
    // part fails, or the parts together fail the stream's check, the file is
    // read whole. Call once.
    void read(void* pixels, std::size_t pitch, Layout layout);
    // The same a row at a time: each row in turn is decoded into `row` (w
    // pixels) and handed to `take` with its index, so the whole image is
    // never held in pixels; its data, inflated (about as many bytes as the
    // pixels in the file's own format), is held until the last row is handed
    // over where it is a few tens of megabytes at most, else only a row or
    // two of it at a time. An interlaced file comes whole first. Call once.
    void read_rows(std::uint32_t* row, Layout layout, const std::function<void(int y)>& take);

    // The parts of the image that can be decoded side by side: a file may
    // say, in a PARTS_CHUNK, at which rows its compressed stream starts
    // afresh (see assets/repack.cpp). Part p holds rows [part_row(p),
    // part_row(p + 1)); a file that says nothing is one part.
    int parts() const { return static_cast<int>(parts_.size()); }
    int part_row(int p) const { return p < parts() ? parts_[p].row : h_; }
    // Decodes part p a row at a time as read_rows does, handing `take` the
    // row's index in the whole image; only the part's own data is held. Parts may be read at once from
    // different threads, each with a row buffer of its own. A part whose
    // first row is filtered against the row above it is refused: its rows
    // would come out wrong. A file whose parts do not each hold at most a
    // few tens of megabytes of data, inflated, is one part.
    void read_part_rows(int p, std::uint32_t* row, Layout layout, const std::function<void(int y)>& take) const;
    // Once every part has been read: throws SurfaceError unless the data of
    // the parts together is the image's data as the stream's own check (its
    // Adler-32) says, which no table can make a part pass. Rows already
    // handed over are then to be read again, whole.
    void check_parts() const;

private:
    struct Part {
        int row;
        long long offset;  // of the IDAT chunk its stream starts in; the file's size where none was found
    };
    // Finds the first IDAT chunk, and the parts that a PARTS_CHUNK declares
    // if it is sound.
    void find_parts();
    // Part p of the image, or with p below zero the whole of it.
    void decode(void* pixels, std::size_t pitch, Layout layout, int part, const std::function<void(int)>* take) const;
    // The bytes that `rows` rows take before compression, filter bytes
    // included; for an interlaced image (always whole) those of every pass.
    std::size_t raw_bytes(int rows) const;

    int fd_ = -1;
    long long bytes_ = 0;
    int w_ = 0, h_ = 0;
    bool interlaced_ = false;
    unsigned char ihdr_[13] = {};
    std::vector<Part> parts_;
    // Of each part read, the Adler-32 of its data, -1 where not read; and
    // the one the stream ends with. Each is written by its part's reader.
    mutable std::vector<long long> sums_;
    mutable std::uint32_t stream_sum_ = 0;
};

// The private, ancillary chunk that lists where an image's parts begin:
// for each part after the first, its first row and the file offset of the
// IDAT chunk whose data starts it, after a full flush of the compressed
// stream, both as 4-byte big-endian numbers. It is unsafe to copy, so an
// editor that changes the pixels drops it.
constexpr char PARTS_CHUNK[] = "mrPT";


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
