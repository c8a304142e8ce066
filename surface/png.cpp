// SPDX-License-Identifier: MIT
#include "surface/png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "surface/pages.h"

namespace marivell::png {

namespace {

// The smallest PNG there can be: signature, IHDR, one IDAT and IEND.
constexpr long long MIN_FILE_BYTES = 8 + 25 + 12 + 12;
// Deflate turns at most 258 bytes into one length and one distance code of
// at least a bit each, so no stream inflates by more than 1032 to 1; a file
// smaller than that share of its image cannot hold it.
constexpr long long MAX_INFLATION = 1032;
// Room for what an image carries besides its pixels (profiles, text).
constexpr long long METADATA_BYTES = 1 << 20;

// Chunks that change no pixel and that libpng would read by allocating the
// length they declare, taken on trust: they are skipped unread, so that a
// file of a few bytes cannot cost gigabytes.
constexpr png_byte UNREAD_CHUNKS[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
constexpr int UNREAD_CHUNK_COUNT = 8;

// The most inflated image data held at once, and the most compressed data
// gathered for it: an image or a part of one within both is inflated in one
// call, quicker than a stream; a larger image is read by libpng itself from
// the file, a row at a time, so that what it costs besides its pixels stays
// small whatever its size and depth. The shipped images' parts hold a few
// megabytes each, the plate 7.4 MB.
constexpr std::size_t MAX_HELD_BYTES = 64 << 20;

// Chunks of output handed to the file at a time.
constexpr int WRITE_BUFFER_BYTES = 1 << 16;

// The most bytes one stored (uncompressed) deflate block holds.
constexpr std::size_t STORED_BLOCK_BYTES = 65535;
// An empty final stored block: it makes a complete deflate stream of the
// data of a part, which ends after a full flush but without a final block.
constexpr unsigned char FINAL_EMPTY_BLOCK[5] = {0x01, 0x00, 0x00, 0xff, 0xff};

std::string system_reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// A stretch of what libpng reads: `n` bytes from memory at `bytes`, or,
// where that is null, from the file at offset `at`.
struct Piece {
    const unsigned char* bytes;
    long long at;
    std::size_t n;
};

// What libpng's callbacks report back. Filled from C callbacks, so plain data.
struct Channel {
    int fd = -1;
    const Piece* pieces = nullptr;     // what is read, in order
    std::size_t piece_count = 0;
    std::size_t piece = 0;             // the piece the next byte comes from
    std::size_t done = 0;              // bytes of it already read
    int err = 0;                       // errno of a failed system call
    char message[200] = "";            // the first error libpng raised
    const std::function<bool()>* cancelled = nullptr;

    // The system's reason where a system call failed, else libpng's.
    std::string reason(const char* otherwise) const
    {
        if (err) return system_reason(err);
        return message[0] ? message : otherwise;
    }
};

Channel& channel_of(png_structp png) { return *static_cast<Channel*>(png_get_io_ptr(png)); }

extern "C" void on_error(png_structp png, png_const_charp msg)
{
    Channel* ch = static_cast<Channel*>(png_get_error_ptr(png));
    if (ch->message[0] == '\0') std::snprintf(ch->message, sizeof ch->message, "%s", msg);
    png_longjmp(png, 1);
}

// Warnings concern what the file carries besides the pixels; they are not
// the user's business.
extern "C" void on_warning(png_structp, png_const_charp) {}

extern "C" void on_read(png_structp png, png_bytep data, png_size_t n)
{
    Channel& ch = channel_of(png);
    while (n > 0) {
        if (ch.piece == ch.piece_count) png_error(png, "the file ends early");
        const Piece& p = ch.pieces[ch.piece];
        std::size_t got = std::min(n, p.n - ch.done);
        if (got > 0 && p.bytes) {
            std::memcpy(data, p.bytes + ch.done, got);
        } else if (got > 0) {
            const ssize_t r = ::pread(ch.fd, data, got, p.at + static_cast<long long>(ch.done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                ch.err = errno;
                png_error(png, "read failed");
            }
            if (r == 0) png_error(png, "the file ends early");
            got = static_cast<std::size_t>(r);
        }
        data += got;
        n -= got;
        ch.done += got;
        if (ch.done == p.n) {
            ++ch.piece;
            ch.done = 0;
        }
    }
}

extern "C" void on_write(png_structp png, png_bytep data, png_size_t n)
{
    Channel& ch = channel_of(png);
    if (ch.cancelled && *ch.cancelled && (*ch.cancelled)()) png_error(png, "interrupted");
    while (n > 0) {
        const ssize_t put = ::write(ch.fd, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            ch.err = errno;
            png_error(png, "write failed");
        }
        data += put;
        n -= static_cast<png_size_t>(put);
    }
}

extern "C" void on_flush(png_structp) {}

// Runs `step` with libpng's error return in place. No C++ object with a
// destructor lives in this frame, so the jump back skips none.
bool guarded(png_structp png, void (*step)(png_structp, png_infop, void*), png_infop info, void* arg)
{
    if (setjmp(png_jmpbuf(png))) return false;
    step(png, info, arg);
    return true;
}

std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    out.resize(out.size() + 4);
    put32(out.data() + out.size() - 4, v);
}

std::uint32_t crc_of(std::uint32_t crc, const unsigned char* p, std::size_t n)
{
    return static_cast<std::uint32_t>(libdeflate_crc32(crc, p, n));
}

// Reads up to n bytes at `at`, fewer only where the file ends.
std::size_t read_at(int fd, unsigned char* buf, std::size_t n, long long at)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, at + static_cast<long long>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw SurfaceError(system_reason(errno));
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// Bytes for one part's data, written once in a single pass and given back
// when the part is done: a page fault for every 4 KiB would take more time
// than inflating them.
class Scratch {
public:
    explicit Scratch(std::size_t n) try : pages_(n, true, true) {
    } catch (const std::bad_alloc&) {
        throw SurfaceError("out of memory for its image data");
    }

    unsigned char* get() const { return static_cast<unsigned char*>(pages_.get()); }

private:
    Pages pages_;
};

// The data of a run of IDAT chunks, as one stretch of compressed bytes.
struct Compressed {
    std::unique_ptr<Scratch> data;  // with room for FINAL_EMPTY_BLOCK after it
    std::size_t n = 0;
    long long end = 0;  // the offset of the first chunk after the run
};

// Reads the run of IDAT chunks that starts at `start`, up to the first other
// chunk or to `stop`, each checked against its CRC, in the words libpng
// uses. A chunk that goes past `stop` ends the run before it; one that goes
// past the end of the file (`bytes`) is a file cut short.
Compressed gather(int fd, long long start, long long stop, long long bytes)
{
    Compressed c;
    // The data of the chunks, less their headers, fits in the stretch they
    // take; reading each chunk's CRC and the next chunk's header with its
    // data takes no more.
    c.data = std::make_unique<Scratch>(static_cast<std::size_t>(std::max(0LL, stop - start)) + sizeof FINAL_EMPTY_BLOCK);
    unsigned char head[8];
    long long at = start;
    bool more = at + 8 <= stop && read_at(fd, head, 8, at) == 8;
    while (more && std::memcmp(head + 4, "IDAT", 4) == 0) {
        const std::size_t len = be32(head);
        const long long next = at + 12 + static_cast<long long>(len);
        if (next > bytes) throw SurfaceError("the file ends early");
        if (next > stop) break;
        unsigned char* data = c.data->get() + c.n;
        const std::size_t want = len + 4 + (next + 8 <= stop ? 8 : 0);
        const std::size_t got = read_at(fd, data, want, at + 8);
        if (got < len + 4) throw SurfaceError("the file ends early");
        if (crc_of(crc_of(0, head + 4, 4), data, len) != be32(data + len)) throw SurfaceError("IDAT: CRC error");
        more = got == len + 12;
        if (more) std::memcpy(head, data + len + 4, 8);
        c.n += len;
        at = next;
    }
    c.end = at;
    return c;
}

// What is wrong with a zlib header, in zlib's words, or null.
const char* zlib_header_fault(unsigned cmf, unsigned flg)
{
    if ((cmf * 256 + flg) % 31 != 0) return "incorrect header check";
    if ((cmf & 0x0f) != 8) return "unknown compression method";
    if ((cmf >> 4) > 7) return "invalid window size";
    if (flg & 0x20) return "missing LZ dictionary";
    return nullptr;
}

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates `c` into exactly `raw_bytes` bytes, in one call. A stream from
// the start of the image data opens with a zlib header; one that runs to the
// end ends with its final block and the Adler-32 of the whole image's data,
// which is put in `sum` and, for a whole stream, checked. A part's stream
// that stops before the end stops after a full flush, so an empty final
// block ends it. The faults are told in libpng's and zlib's words.
std::unique_ptr<Scratch> inflate_rows(Compressed& c, bool from_start, bool to_end, std::size_t raw_bytes,
                                      std::uint32_t& sum)
{
    unsigned char* in = c.data->get();
    std::size_t n = c.n;
    if (from_start) {
        if (n < 2) throw SurfaceError("Not enough image data");
        if (const char* fault = zlib_header_fault(in[0], in[1])) throw SurfaceError(std::string("IDAT: ") + fault);
        in += 2;
        n -= 2;
    }
    if (!to_end) {
        std::memcpy(in + n, FINAL_EMPTY_BLOCK, sizeof FINAL_EMPTY_BLOCK);
        n += sizeof FINAL_EMPTY_BLOCK;
    }
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(libdeflate_alloc_decompressor());
    if (!inflater) throw SurfaceError("out of memory for a PNG decoder");
    auto raw = std::make_unique<Scratch>(raw_bytes);
    std::size_t used = 0;
    switch (libdeflate_deflate_decompress_ex(inflater.get(), in, n, raw->get(), raw_bytes, &used, nullptr)) {
    case LIBDEFLATE_SUCCESS: break;
    case LIBDEFLATE_SHORT_OUTPUT: throw SurfaceError("Not enough image data");
    case LIBDEFLATE_INSUFFICIENT_SPACE: throw SurfaceError("Too much image data");
    default: throw SurfaceError("IDAT: invalid compressed data");
    }
    if (to_end) {
        if (n - used < 4) throw SurfaceError("Not enough image data");
        sum = be32(in + used);
        if (from_start && sum != libdeflate_adler32(1, raw->get(), raw_bytes))
            throw SurfaceError("IDAT: incorrect data check");
    }
    return raw;
}

// Rows already inflated, handed back to libpng as a zlib stream of stored
// blocks, which its inflate only copies, one block to an IDAT chunk; libpng
// then undoes the filters and converts the pixels as from any file. The
// stream's Adler-32 and the CRCs of its chunks are left zero, as the rows
// were checked against the file's own: libpng is told to skip those checks
// while it reads the rows. The last two chunks, which libpng may finish
// only after the rows, when the checks are back on, carry true CRCs.
class StoredStream {
public:
    explicit StoredStream(std::size_t raw_bytes)
        : raw_bytes_(raw_bytes), blocks_(std::max<std::size_t>(1, (raw_bytes + STORED_BLOCK_BYTES - 1) / STORED_BLOCK_BYTES))
    {
        for (std::size_t i = 0; i < blocks_; ++i) {
            const std::size_t n = block_bytes(i);
            if (i > 0) put32(heads_, 0);  // the CRC of the chunk before
            put32(heads_, static_cast<std::uint32_t>((i == 0 ? 2 : 0) + 5 + n));
            heads_.insert(heads_.end(), {'I', 'D', 'A', 'T'});
            if (i == 0) heads_.insert(heads_.end(), {0x78, 0x01});  // deflate, a 32 KiB window
            const unsigned len = static_cast<unsigned>(n), nlen = ~len & 0xffff;
            heads_.insert(heads_.end(), {0x00, static_cast<unsigned char>(len & 0xff), static_cast<unsigned char>(len >> 8),
                                         static_cast<unsigned char>(nlen & 0xff), static_cast<unsigned char>(nlen >> 8)});
        }
        // The stream ends with an empty final block and its Adler-32, in a
        // chunk of their own.
        last_ = heads_.size();
        put32(heads_, 0);  // the CRC of the last chunk of rows, known with them
        put32(heads_, sizeof FINAL_EMPTY_BLOCK + 4);
        heads_.insert(heads_.end(), {'I', 'D', 'A', 'T'});
        heads_.insert(heads_.end(), std::begin(FINAL_EMPTY_BLOCK), std::end(FINAL_EMPTY_BLOCK));
        put32(heads_, 0);
        put32(heads_, crc_of(0, heads_.data() + last_ + 8, 4 + sizeof FINAL_EMPTY_BLOCK + 4));
    }
    StoredStream(const StoredStream&) = delete;
    StoredStream& operator=(const StoredStream&) = delete;

    // The first chunk's length and type, which libpng reads last of all
    // with the chunks before the image data.
    Piece first_header() const { return {heads_.data(), 0, 8}; }

    // The rest of the stream, its rows taken from `raw`.
    void append(const unsigned char* raw, std::vector<Piece>& out)
    {
        std::size_t at = 0;  // where block i's chunk header starts in heads_
        for (std::size_t i = 0; i < blocks_; ++i) {
            // The first header opens with the chunk's length and type, the
            // others with the CRC of the chunk before; then come the type,
            // the zlib header (first only) and the block's own header.
            const std::size_t head = i == 0 ? 15 : 17, type = i == 0 ? at + 4 : at + 8;
            const unsigned char* rows = raw + i * STORED_BLOCK_BYTES;
            const std::size_t n = block_bytes(i);
            if (i + 1 == blocks_)
                put32(heads_.data() + last_, crc_of(crc_of(0, heads_.data() + type, at + head - type), rows, n));
            const std::size_t from = i == 0 ? 8 : at;  // libpng has read the first 8 bytes already
            out.push_back({heads_.data() + from, 0, at + head - from});
            out.push_back({rows, 0, n});
            at += head;
        }
        out.push_back({heads_.data() + last_, 0, heads_.size() - last_});
    }

private:
    std::size_t block_bytes(std::size_t i) const
    {
        return std::min(STORED_BLOCK_BYTES, raw_bytes_ - std::min(raw_bytes_, i * STORED_BLOCK_BYTES));
    }

    std::size_t raw_bytes_, blocks_, last_ = 0;
    std::vector<unsigned char> heads_;
};

const char* file_kind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The bytes one row takes in the file before compression, filter byte included.
long long raw_row_bytes(long long w, int bit_depth, int color_type)
{
    int channels = 1;
    switch (color_type) {
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: break;
    }
    return 1 + (w * channels * bit_depth + 7) / 8;
}

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Channel ch;
    ReadStructs()
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ch, on_error, on_warning);
        if (png) info = png_create_info_struct(png);
        if (!png || !info) throw SurfaceError("out of memory for a PNG decoder");
    }
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
};

struct Decode {
    void* pixels;
    std::size_t pitch;
    Layout layout;
    int w, h;                              // h: the rows to read
    const std::function<void(int)>* take;  // rows one at a time into `pixels`, or whole
    int first_row;                         // the first row's index in the whole image
    bool whole;                            // the stream is read to its end
    bool stored;                           // the rows come inflated already, as stored blocks
    int passes;                            // of an interlaced image; 1 for others
};

// The chunks before the image data, and the conversions asked for.
void header_step(png_structp png, png_infop info, void* arg)
{
    Decode& d = *static_cast<Decode*>(arg);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, UNREAD_CHUNKS, UNREAD_CHUNK_COUNT);
    png_read_info(png, info);
    const int color = png_get_color_type(png, info);
    png_set_scale_16(png);
    png_set_packing(png);
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    if (d.layout == Layout::argb) {
        png_set_tRNS_to_alpha(png);
    } else if ((color & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_strip_alpha(png);
    }
    // A fourth byte for every pixel: opaque alpha where the file has none,
    // and the ignored byte of xrgb.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    d.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(d.w) * 4)
        png_error(png, "unexpected pixel layout after conversion");
    if (d.take && d.passes != 1) png_error(png, "interlaced rows cannot come one at a time");
}

// The rows, from the stream of stored blocks that hands them back or from
// the file itself, then for the whole image the file's own chunks after its
// image data.
void rows_step(png_structp png, png_infop, void* arg)
{
    const Decode& d = *static_cast<const Decode*>(arg);
    if (d.stored) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_NO_CHANGE);
    if (d.take) {
        for (int y = 0; y < d.h; ++y) {
            png_read_row(png, static_cast<png_bytep>(d.pixels), nullptr);
            (*d.take)(d.first_row + y);
        }
    } else {
        for (int pass = 0; pass < d.passes; ++pass)
            for (int y = 0; y < d.h; ++y)
                png_read_row(png, static_cast<png_bytep>(d.pixels) + static_cast<std::size_t>(y) * d.pitch,
                             nullptr);
    }
    if (d.whole) {
        if (d.stored) png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_NO_CHANGE);
        png_read_end(png, nullptr);
    }
}

}  // namespace

Reader::Reader(const std::string& path, const ImageLimits& limits)
{
    // Non-blocking, so that a named pipe cannot hold the program at open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw SurfaceError(system_reason(errno));
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw SurfaceError(system_reason(errno));
        if (!S_ISREG(st.st_mode)) throw SurfaceError(std::string("it is ") + file_kind(st.st_mode));
        const long long bytes = st.st_size;
        if (bytes < MIN_FILE_BYTES)
            throw SurfaceError("it is " + std::to_string(bytes) + " bytes long, too short for a PNG file");

        // The signature and the header chunk, which must come first.
        unsigned char head[33];
        ssize_t got;
        do got = ::pread(fd_, head, sizeof head, 0);
        while (got < 0 && errno == EINTR);
        if (got < 0) throw SurfaceError(system_reason(errno));
        if (got < static_cast<ssize_t>(sizeof head) || png_sig_cmp(head, 0, 8) != 0)
            throw SurfaceError("it is not a PNG file");
        if (be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
            throw SurfaceError("its PNG header is damaged");
        const std::uint32_t w = be32(head + 16), h = be32(head + 20);
        const int depth = head[24], color = head[25];
        interlaced_ = head[28] != 0;
        if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu)
            throw SurfaceError("its PNG header is damaged");
        const std::string declared = std::to_string(w) + "x" + std::to_string(h);
        if (w > std::uint32_t(limits.max_w) || h > std::uint32_t(limits.max_h))
            throw SurfaceError("it declares " + declared + " pixels, more than the " + std::to_string(limits.max_w) +
                               "x" + std::to_string(limits.max_h) + " accepted");
        if (static_cast<long long>(w) * h > limits.max_pixels)
            throw SurfaceError("it declares " + declared + " pixels, more than the " +
                               std::to_string(limits.max_pixels) + " in all accepted");
        if (w < std::uint32_t(limits.min_w) || h < std::uint32_t(limits.min_h))
            throw SurfaceError("it declares " + declared + " pixels, less than the " + std::to_string(limits.min_w) +
                               "x" + std::to_string(limits.min_h) + " needed");
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
            throw SurfaceError("its PNG header is damaged");
        const long long raw = raw_row_bytes(w, depth, color) * h;
        if (bytes < raw / MAX_INFLATION)
            throw SurfaceError("it is cut short: " + std::to_string(bytes) + " bytes cannot hold " + declared +
                               " pixels");
        // Even stored without compression the pixels take little more than
        // their raw size; a far larger file would only cost reading time.
        if (bytes > 2 * raw + METADATA_BYTES)
            throw SurfaceError("it is " + std::to_string(bytes) + " bytes long, far more than " + declared +
                               " pixels need");
        // A part is read under a header of its own making, so the file's
        // is checked here, in libpng's words.
        if (crc_of(0, head + 12, 17) != be32(head + 29)) throw SurfaceError("IHDR: CRC error");
        bytes_ = bytes;
        w_ = static_cast<int>(w);
        h_ = static_cast<int>(h);
        std::memcpy(ihdr_, head + 16, 13);
        find_parts();
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

Reader::~Reader() { ::close(fd_); }

void Reader::find_parts()
{
    constexpr int MOST_PARTS = 64;
    auto read_whole = [&](unsigned char* buf, std::size_t n, long long at) { return read_at(fd_, buf, n, at) == n; };
    // The chunks before the image data, a handful, read by their headers:
    // where the first IDAT chunk is, and the parts table if its CRC holds.
    long long idat = bytes_;
    std::vector<unsigned char> table;
    unsigned char head[8];
    for (long long at = 8; at + 12 <= bytes_ && read_whole(head, 8, at);) {
        const std::uint32_t len = be32(head);
        if (std::memcmp(head + 4, "IDAT", 4) == 0) {
            idat = at;
            break;
        }
        if (len > bytes_) break;
        if (std::memcmp(head + 4, PARTS_CHUNK, 4) == 0 && len % 8 == 0 && len > 0 && len <= 8 * MOST_PARTS) {
            std::vector<unsigned char> data(4 + len + 4);
            if (read_whole(data.data(), data.size(), at + 4) &&
                crc_of(0, data.data(), 4 + len) == be32(data.data() + 4 + len))
                table.assign(data.begin() + 4, data.begin() + 4 + len);
        }
        at += 12 + static_cast<long long>(len);
    }
    parts_ = {{0, idat}};
    sums_.assign(1, -1);
    if (interlaced_ || idat == bytes_) return;
    std::vector<Part> found = parts_;
    for (std::size_t i = 0; i < table.size(); i += 8) {
        const Part p{static_cast<int>(be32(table.data() + i)), be32(table.data() + i + 4)};
        // Rows and offsets in order, each offset at an IDAT chunk.
        if (p.row <= found.back().row || p.row >= h_ || p.offset <= found.back().offset || p.offset + 12 > bytes_ ||
            !read_whole(head, 8, p.offset) || std::memcmp(head + 4, "IDAT", 4) != 0)
            return;
        found.push_back(p);
    }
    // Each part is inflated in one call: one that would hold more than that
    // allows leaves the file to be read whole, a row at a time.
    for (std::size_t i = 0; i < found.size(); ++i) {
        const int rows = (i + 1 < found.size() ? found[i + 1].row : h_) - found[i].row;
        const long long span = (i + 1 < found.size() ? found[i + 1].offset : bytes_) - found[i].offset;
        if (raw_bytes(rows) > MAX_HELD_BYTES || span > static_cast<long long>(MAX_HELD_BYTES)) return;
    }
    parts_ = found;
    sums_.assign(found.size(), -1);
}

std::size_t Reader::raw_bytes(int rows) const
{
    const int depth = ihdr_[8], color = ihdr_[9];
    if (!interlaced_) return static_cast<std::size_t>(raw_row_bytes(w_, depth, color)) * static_cast<std::size_t>(rows);
    // An interlaced image is one part, read whole: its seven passes each
    // hold the rows and columns that fall to them, if any.
    std::size_t sum = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const png_uint_32 cols = PNG_PASS_COLS(png_uint_32(w_), pass), pass_rows = PNG_PASS_ROWS(png_uint_32(h_), pass);
        if (cols > 0 && pass_rows > 0)
            sum += static_cast<std::size_t>(pass_rows) * static_cast<std::size_t>(raw_row_bytes(cols, depth, color));
    }
    return sum;
}

void Reader::decode(void* pixels, std::size_t pitch, Layout layout, int part,
                    const std::function<void(int)>* take) const
{
    // A part below zero is the whole image, read from the start to the end.
    const bool whole = part < 0;
    const int first = whole ? 0 : part_row(part), rows = whole ? h_ : part_row(part + 1) - first;
    const long long idat = parts_[0].offset, start = parts_[whole ? 0 : part].offset;
    const long long stop = whole || part + 1 == parts() ? bytes_ : parts_[part + 1].offset;
    const std::size_t raw = raw_bytes(rows);
    // An image too large to inflate in one call is read by libpng from the
    // file as it stands, its checks all its own; parts never are (see
    // find_parts).
    const bool streamed = whole && (raw > MAX_HELD_BYTES || bytes_ - idat > static_cast<long long>(MAX_HELD_BYTES));
    StoredStream stored(streamed ? 0 : raw);

    // First libpng reads the file's chunks before its image data, and the
    // header of the first chunk of the rows handed back. A part reads as an
    // image of its own, under a header that declares its rows alone. A file
    // in which no image data was found is read as it is, for libpng to say
    // what is wrong with it.
    std::vector<Piece> pieces;
    unsigned char head[8 + 25];
    if (streamed) {
        pieces.push_back({nullptr, 0, static_cast<std::size_t>(bytes_)});
    } else if (whole) {
        pieces.push_back({nullptr, 0, static_cast<std::size_t>(idat)});
    } else {
        const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
        std::memcpy(head, signature, 8);
        put32(head + 8, 13);
        std::memcpy(head + 12, "IHDR", 4);
        std::memcpy(head + 16, ihdr_, 13);
        put32(head + 20, static_cast<std::uint32_t>(rows));
        put32(head + 29, crc_of(0, head + 12, 17));
        pieces.push_back({head, 0, sizeof head});
        pieces.push_back({nullptr, sizeof head, static_cast<std::size_t>(idat) - sizeof head});
    }
    if (idat < bytes_ && !streamed) pieces.push_back(stored.first_header());

    ReadStructs rs;
    rs.ch.fd = fd_;
    rs.ch.pieces = pieces.data();
    rs.ch.piece_count = pieces.size();
    png_set_read_fn(rs.png, &rs.ch, on_read);
    png_set_user_limits(rs.png, static_cast<png_uint_32>(w_), static_cast<png_uint_32>(h_));
    if (!streamed) png_set_option(rs.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    Decode d{pixels, pitch, layout, w_, rows, take, first, whole, !streamed, 1};
    if (!guarded(rs.png, header_step, rs.info, &d)) throw SurfaceError(rs.ch.reason("it cannot be decoded"));
    if (streamed) {
        if (!guarded(rs.png, rows_step, rs.info, &d)) throw SurfaceError(rs.ch.reason("it cannot be decoded"));
        return;
    }

    // Then the image data, gathered, checked and inflated in one call; the
    // compressed bytes go as soon as that is done, the rows once libpng has
    // taken them.
    std::unique_ptr<Scratch> rows_raw;
    long long after = 0;
    {
        Compressed c = gather(fd_, start, stop, bytes_);
        // A part that runs from the start of the data to its end, as the
        // one part of a file that declares none does, is the whole stream;
        // the last of several parts holds the check of them all.
        std::uint32_t stream_sum = 0;
        rows_raw = inflate_rows(c, start == idat, stop == bytes_, raw, stream_sum);
        after = c.end;
        if (!whole) {
            // A part's first row is undone against a row of zeros: one whose
            // filter looks at the row above would come out wrong. The table
            // is then no guide, and the file is read whole.
            if (part > 0 && raw > 0 && rows_raw->get()[0] > 1)
                throw SurfaceError("a part's first row depends on the row above it");
            sums_[part] = libdeflate_adler32(1, rows_raw->get(), raw);
            if (stop == bytes_) stream_sum_ = stream_sum;
        }
    }
    stored.append(rows_raw->get(), pieces);
    if (whole) pieces.push_back({nullptr, after, static_cast<std::size_t>(bytes_ - after)});
    rs.ch.pieces = pieces.data();
    rs.ch.piece_count = pieces.size();
    if (!guarded(rs.png, rows_step, rs.info, &d)) throw SurfaceError(rs.ch.reason("it cannot be decoded"));
}

void Reader::read(void* pixels, std::size_t pitch, Layout layout)
{
    if (parts() > 1) {
        try {
            for (int p = 0; p < parts(); ++p)
                decode(static_cast<unsigned char*>(pixels) + std::size_t(part_row(p)) * pitch, pitch, layout, p,
                       nullptr);
            check_parts();
            return;
        } catch (const SurfaceError&) {
            // The parts the file declares did not decode, or not to the
            // image's data: read it whole, which any PNG file allows, and
            // report what that finds.
        }
    }
    decode(pixels, pitch, layout, -1, nullptr);
}

void Reader::read_rows(std::uint32_t* row, Layout layout, const std::function<void(int y)>& take)
{
    const std::size_t pitch = static_cast<std::size_t>(w_) * 4;
    if (interlaced_) {
        std::vector<std::uint32_t> whole(static_cast<std::size_t>(w_) * h_);
        read(whole.data(), pitch, layout);
        for (int y = 0; y < h_; ++y) {
            std::memcpy(row, whole.data() + static_cast<std::size_t>(y) * w_, pitch);
            take(y);
        }
        return;
    }
    decode(row, pitch, layout, -1, &take);
}

void Reader::read_part_rows(int p, std::uint32_t* row, Layout layout, const std::function<void(int y)>& take) const
{
    decode(row, static_cast<std::size_t>(w_) * 4, layout, p, &take);
}

void Reader::check_parts() const
{
    // The check of the data of every part in turn, as if inflated in one
    // piece, against the one the stream ends with.
    std::uint32_t sum = 1;
    for (int p = 0; p < parts(); ++p) {
        if (sums_[p] < 0) throw SurfaceError("Not enough image data");
        const auto bytes = static_cast<z_off_t>(raw_bytes(part_row(p + 1) - part_row(p)));
        sum = static_cast<std::uint32_t>(adler32_combine(sum, static_cast<uLong>(sums_[p]), bytes));
    }
    if (sum != stream_sum_) throw SurfaceError("IDAT: incorrect data check");
}

namespace {

struct Encode {
    const Pixels* px;
    const std::uint8_t* row;  // straight rows come from here
};

// Measured on frames of the scene: with each row's filter picked by libpng
// and Huffman coding alone (no search for repeated strings), files come out
// no larger than with libpng's defaults (1.515 against 1.519 MB at
// 1280x720, 10.2 against 10.7 MB at 3840x2160) in a ninth of the time. The
// Paeth filter alone is as fast but 4% larger at 1280x720.
void encode_step(png_structp png, png_infop info, void* arg)
{
    const Pixels& px = *static_cast<const Pixels*>(arg);
    const bool alpha = px.layout == Layout::argb;
    png_set_IHDR(png, info, static_cast<png_uint_32>(px.w), static_cast<png_uint_32>(px.h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_strategy(png, Z_HUFFMAN_ONLY);
    png_set_compression_buffer_size(png, WRITE_BUFFER_BYTES);
    png_write_info(png, info);
    png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the X byte is dropped
    for (int y = 0; y < px.h; ++y)
        png_write_row(png, static_cast<png_const_bytep>(px.data) + static_cast<std::size_t>(y) * px.pitch);
    png_write_end(png, nullptr);
}

void encode(const Pixels& px, Channel& ch)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ch, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw SurfaceError("out of memory for a PNG encoder");
    }
    png_set_write_fn(png, &ch, on_write, on_flush);
    Pixels copy = px;
    const bool ok = guarded(png, encode_step, info, &copy);
    png_destroy_write_struct(&png, &info);
    if (!ok) throw SurfaceError(ch.reason("it cannot be encoded"));
}

// New files get the mode the user's umask leaves, as any other program's.
mode_t creation_mode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
const mode_t FILE_MODE = creation_mode();

// Writes the folder's entries to disk; 0, or the errno of the failure. A
// file system that cannot sync a folder (EINVAL) keeps its entries its own
// way, and that is no failure of the write.
int sync_folder(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    if (::close(fd) != 0 && !err) err = errno;
    return err;
}

}  // namespace

void save(const Pixels& px, const std::string& path, const std::function<bool()>& cancelled)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A hidden name of the system's choosing, created exclusively: nothing
    // planted under a name it could guess is followed or overwritten.
    std::string temp = dir + "." + base + ".XXXXXX";
    Channel ch;
    ch.cancelled = &cancelled;
    ch.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (ch.fd < 0) throw SurfaceError(system_reason(errno));

    int err = 0;
    std::string reason;
    try {
        if (::fchmod(ch.fd, FILE_MODE) != 0) err = errno;
        if (!err) encode(px, ch);
    } catch (const SurfaceError& e) {
        reason = e.what();
    }
    // The bytes must be on disk before the name points at them.
    if (!err && reason.empty() && ::fsync(ch.fd) != 0) err = errno;
    if (::close(ch.fd) != 0 && !err && reason.empty()) err = errno;
    if (!err && reason.empty() && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err || !reason.empty()) {
        ::unlink(temp.c_str());
        throw SurfaceError(reason.empty() ? system_reason(err) : reason);
    }
    // The new name is an entry of the folder: only once the folder is synced
    // does the file survive a crash under that name.
    if (const int e = sync_folder(dir.empty() ? "." : dir)) throw SurfaceError(system_reason(e));
}

}  // namespace marivell::png
