// SPDX-License-Identifier: MIT
// Rewrites a PNG file so that its image can be decoded in parts side by
// side, one part per processor core, and still opens in any viewer as the
// same image: the compressed stream starts afresh (a full flush) at the
// first row of each part, that row is filtered without reference to the row
// above, each part's data begins a new IDAT chunk, and a private chunk
// (surface/png.h, PARTS_CHUNK) lists where. The pixels, their format and
// every other chunk stay as they were; the result is checked to decode to
// the same pixels before it is written.
//   marivell_repack IN.png OUT.png [PARTS]        default: 2 parts
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr char PARTS_CHUNK[] = "mrPT";
constexpr std::size_t IDAT_BYTES = 1 << 16;  // data per IDAT chunk at most

using Bytes = std::vector<unsigned char>;

std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(Bytes& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void put_chunk(Bytes& out, const char* type, const unsigned char* data, std::size_t len)
{
    put32(out, static_cast<std::uint32_t>(len));
    const std::size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + len);
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(4 + len))));
}

struct Chunk {
    std::string type;
    Bytes raw;  // the whole chunk: length, type, data, CRC
};

// The image's rows as stored, unfiltered, one byte string per row.
std::vector<Bytes> decode_rows(const Bytes& file, int& bpp)
{
    struct Source {
        const Bytes* file;
        std::size_t at;
    } src{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<Bytes> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("cannot decode the image");
    }
    png_set_read_fn(png, &src, [](png_structp p, png_bytep data, png_size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->at + n > s->file->size()) png_error(p, "short file");
        std::memcpy(data, s->file->data() + s->at, n);
        s->at += n;
    });
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_error(png, "interlaced");
    const int h = static_cast<int>(png_get_image_height(png, info));
    const std::size_t rowbytes = png_get_rowbytes(png, info);
    bpp = std::max(1, png_get_channels(png, info) * png_get_bit_depth(png, info) / 8);
    rows.assign(h, Bytes(rowbytes));
    for (Bytes& r : rows) png_read_row(png, r.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return rows;
}

// The row filtered as PNG filter `f` against the row above (empty for none).
Bytes filtered(const Bytes& row, const Bytes& above, int bpp, int f)
{
    const std::size_t n = row.size();
    Bytes out(n + 1);
    out[0] = static_cast<unsigned char>(f);
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= std::size_t(bpp) ? row[i - bpp] : 0;
        const int b = above.empty() ? 0 : above[i];
        const int c = above.empty() || i < std::size_t(bpp) ? 0 : above[i - bpp];
        int pred = 0;
        switch (f) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
        }
        default: break;
        }
        out[i + 1] = static_cast<unsigned char>(row[i] - pred);
    }
    return out;
}

// Of the filters tried, the one that gives the least sum of magnitudes,
// the usual guess at what compresses best; a part's first row may not look
// at the row above. Paeth is left out: undoing it costs the decoder most.
// Measured on the fish strip: decoding took 116 ms of CPU without Paeth,
// 152 ms with it and 135 ms for the file as rendered, for a file 11% larger
// than rendered. On the photograph Paeth pays for itself (44 against 58 ms),
// so the plate is left as rendered.
constexpr int FILTERS_TRIED = 4;  // none, sub, up, average

Bytes best_filter(const Bytes& row, const Bytes& above, int bpp, bool first_of_part)
{
    Bytes best;
    long best_sum = -1;
    for (int f = 0; f < (first_of_part ? 2 : FILTERS_TRIED); ++f) {
        Bytes r = filtered(row, first_of_part ? Bytes() : above, bpp, f);
        long sum = 0;
        for (std::size_t i = 1; i < r.size(); ++i) sum += std::abs(static_cast<signed char>(r[i]));
        if (best_sum < 0 || sum < best_sum) best_sum = sum, best = std::move(r);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN.png OUT.png [PARTS]\n", argv[0]);
        return 2;
    }
    const int parts = argc > 3 ? std::atoi(argv[3]) : 2;
    try {
        std::ifstream in(argv[1], std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), {});
        if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) throw std::runtime_error("not a PNG file");
        std::vector<Chunk> before, after;
        Bytes ihdr;
        bool seen_idat = false;
        for (std::size_t at = 8; at + 12 <= file.size();) {
            const std::uint32_t len = be32(file.data() + at);
            if (at + 12 + len > file.size()) throw std::runtime_error("a chunk runs past the end");
            Chunk c{std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4),
                    Bytes(file.begin() + at, file.begin() + at + 12 + len)};
            at += 12 + len;
            if (c.type == "IHDR") ihdr = c.raw;
            else if (c.type == "IDAT") seen_idat = true;
            else if (c.type == "IEND") break;
            else if (c.type != PARTS_CHUNK) (seen_idat ? after : before).push_back(std::move(c));
        }
        int bpp = 1;
        const std::vector<Bytes> rows = decode_rows(file, bpp);
        const int h = static_cast<int>(rows.size());
        if (parts < 1 || parts > 64 || h < 2 * parts) throw std::runtime_error("cannot make that many parts");
        // Each part starts at an even row, so that rows halved in pairs
        // never straddle two parts.
        std::vector<int> starts;
        for (int p = 1; p < parts; ++p) starts.push_back(h * p / parts / 2 * 2);

        // The compressed stream, cut into chunks; a part starts a chunk.
        Bytes idats;
        std::vector<std::size_t> part_at;  // offsets within `idats`
        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
        Bytes pending;
        auto pump = [&](const Bytes& input, int flush) {
            z.next_in = const_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(input.size());
            unsigned char buf[1 << 15];
            int ret;
            do {
                z.next_out = buf;
                z.avail_out = sizeof buf;
                ret = deflate(&z, flush);
                pending.insert(pending.end(), buf, buf + (sizeof buf - z.avail_out));
            } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
            while (pending.size() >= IDAT_BYTES || (flush != Z_NO_FLUSH && !pending.empty())) {
                const std::size_t n = std::min(pending.size(), IDAT_BYTES);
                put_chunk(idats, "IDAT", pending.data(), n);
                pending.erase(pending.begin(), pending.begin() + n);
            }
        };
        std::size_t next = 0;
        for (int y = 0; y < h; ++y) {
            const bool starts_part = next < starts.size() && starts[next] == y;
            if (starts_part) {
                pump({}, Z_FULL_FLUSH);
                part_at.push_back(idats.size());
                ++next;
            }
            pump(best_filter(rows[y], y > 0 ? rows[y - 1] : Bytes(), bpp, y == 0 || starts_part), Z_NO_FLUSH);
        }
        pump({}, Z_FINISH);
        deflateEnd(&z);

        Bytes out(file.begin(), file.begin() + 8);
        out.insert(out.end(), ihdr.begin(), ihdr.end());
        for (const Chunk& c : before) out.insert(out.end(), c.raw.begin(), c.raw.end());
        const std::size_t table_len = parts > 1 ? 12 + 8 * (parts - 1) : 0;
        if (parts > 1) {
            Bytes table;
            for (int p = 0; p + 1 < parts; ++p) {
                put32(table, static_cast<std::uint32_t>(starts[p]));
                put32(table, static_cast<std::uint32_t>(out.size() + table_len + part_at[p]));
            }
            put_chunk(out, PARTS_CHUNK, table.data(), table.size());
        }
        out.insert(out.end(), idats.begin(), idats.end());
        for (const Chunk& c : after) out.insert(out.end(), c.raw.begin(), c.raw.end());
        put_chunk(out, "IEND", nullptr, 0);

        int check_bpp = 0;
        if (decode_rows(out, check_bpp) != rows) throw std::runtime_error("the result decodes to other pixels");
        std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                      static_cast<std::streamsize>(out.size()));
        std::printf("%s: %zu bytes, %d parts starting at rows", argv[2], out.size(), parts);
        std::printf(" 0");
        for (int r : starts) std::printf(" %d", r);
        std::printf("; the same pixels as %s (%zu bytes)\n", argv[1], file.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
