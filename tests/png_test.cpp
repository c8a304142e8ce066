// SPDX-License-Identifier: MIT
// PNG files in and out: what is refused before decoding, what every kind of
// PNG decodes to, and that a written file reads back to the same pixels.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "surface/png.h"
#include "surface/surface.h"

using namespace marivell;
namespace fs = std::filesystem;

namespace {

constexpr ImageLimits ANY{1, 1, 16384, 16384, 16384LL * 16384};

class Png : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "marivell-png-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignore;
        fs::remove_all(dir, ignore);
    }
    fs::path dir;
};

// Writes a PNG of any kind with libpng: rows of raw bytes as the format wants them.
void write_raw(const fs::path& path, int w, int h, int depth, int color, const std::vector<std::vector<png_byte>>& rows,
               bool interlaced = false, const std::vector<png_color>& palette = {},
               const std::vector<png_byte>& trns = {})
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, color, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    std::vector<png_bytep> ptrs;
    for (auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

std::string refusal(const fs::path& path, const ImageLimits& limits)
{
    try {
        Surface::load_opaque(path.string(), limits);
    } catch (const SurfaceError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// Every colour type and depth lands in the two layouts with the colours the
// file holds; alpha is kept or dropped as asked.
TEST_F(Png, EveryKindDecodesToItsColours)
{
    using Row = std::vector<png_byte>;
    const struct {
        const char* what;
        int depth, color;
        std::vector<Row> rows;
        std::vector<png_color> palette;
        std::vector<png_byte> trns;
        Color first, second;  // straight colours of pixels (0, 0) and (1, 0)
        Color second_opaque;  // pixel (1, 0) with the file's alpha dropped
    } cases[] = {
        {"rgb 8", 8, PNG_COLOR_TYPE_RGB, {{10, 20, 30, 40, 50, 60}}, {}, {}, {10, 20, 30, 255}, {40, 50, 60, 255},
         {40, 50, 60, 255}},
        {"rgba 8", 8, PNG_COLOR_TYPE_RGBA, {{10, 20, 30, 255, 40, 50, 60, 128}}, {}, {}, {10, 20, 30, 255},
         {40, 50, 60, 128}, {40, 50, 60, 255}},
        {"gray 8", 8, PNG_COLOR_TYPE_GRAY, {{7, 200}}, {}, {}, {7, 7, 7, 255}, {200, 200, 200, 255},
         {200, 200, 200, 255}},
        {"gray 1", 1, PNG_COLOR_TYPE_GRAY, {{0x40}}, {}, {}, {0, 0, 0, 255}, {255, 255, 255, 255},
         {255, 255, 255, 255}},
        {"gray alpha 8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{90, 255, 30, 0}}, {}, {}, {90, 90, 90, 255}, {0, 0, 0, 0},
         {30, 30, 30, 255}},
        {"rgb 16", 16, PNG_COLOR_TYPE_RGB, {{1, 0, 2, 0, 3, 0, 255, 255, 0, 0, 128, 128}}, {}, {}, {1, 2, 3, 255},
         {255, 0, 128, 255}, {255, 0, 128, 255}},
        {"palette 4 with tRNS", 4, PNG_COLOR_TYPE_PALETTE, {{0x01}}, {{9, 8, 7}, {100, 110, 120}}, {255, 0},
         {9, 8, 7, 255}, {0, 0, 0, 0}, {100, 110, 120, 255}},
    };
    for (const auto& c : cases) {
        for (const bool interlaced : {false, true}) {
            const std::string what = std::string(c.what) + (interlaced ? " interlaced" : "");
            const fs::path path = dir / "kind.png";
            write_raw(path, 2, 1, c.depth, c.color, c.rows, interlaced, c.palette, c.trns);
            const Surface alpha = Surface::load_alpha(path.string(), ANY);
            ASSERT_EQ(alpha.width(), 2) << what;
            ASSERT_EQ(alpha.height(), 1) << what;
            EXPECT_EQ(alpha.pixel(0, 0), c.first) << what;
            // Fully transparent pixels keep no colour once premultiplied.
            EXPECT_EQ(alpha.pixel(1, 0), c.second) << what;
            const Surface opaque = Surface::load_opaque(path.string(), ANY);
            EXPECT_EQ(opaque.pixel(0, 0), (Color{c.first.r, c.first.g, c.first.b, 255})) << what;
            EXPECT_EQ(opaque.pixel(1, 0), c.second_opaque) << what;
        }
    }
}

// The shipped images decode to exactly what SDL_image makes of them.
TEST_F(Png, ShippedImagesDecodeAsSdlImageDoes)
{
    for (const char* name : {"plate.png", "fish.png"}) {
        const fs::path path = fs::path(MARIVELL_ASSET_DIR) / name;
        const Surface ours = Surface::load_alpha(path.string(), ANY);
        SDL_Surface* raw = IMG_Load(path.c_str());
        ASSERT_TRUE(raw) << IMG_GetError();
        SDL_Surface* ref = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(raw);
        ASSERT_TRUE(ref);
        ASSERT_EQ(ours.width(), ref->w);
        ASSERT_EQ(ours.height(), ref->h);
        // Both premultiplied the same way: the stored pixels must agree.
        SDL_PremultiplyAlpha(ref->w, ref->h, ref->format->format, ref->pixels, ref->pitch, ref->format->format,
                             ref->pixels, ref->pitch);
        long differing = 0;
        const SDL_Surface* got = ours.sdl();
        for (int y = 0; y < ref->h; ++y) {
            const auto* want = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(ref->pixels) + y * ref->pitch);
            const auto* have = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(got->pixels) + y * got->pitch);
            for (int x = 0; x < ref->w; ++x) differing += want[x] != have[x];
        }
        SDL_FreeSurface(ref);
        EXPECT_EQ(differing, 0) << name;
    }
}

// What a written frame reads back as: the same pixels, opaque or not.
TEST_F(Png, SavedFramesReadBackUnchanged)
{
    std::mt19937 rng(7);
    for (const bool alpha : {false, true}) {
        Surface s = alpha ? Surface::overlay(37, 23) : Surface::opaque(37, 23);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const Uint8 a = alpha ? Uint8(rng() % 2 ? 255 : 0) : 255;
                const Color c{Uint8(a ? rng() : 0), Uint8(a ? rng() : 0), Uint8(a ? rng() : 0), a};
                s.circle(c, x, y, 0, 0);
            }
        const fs::path path = dir / "frame.png";
        s.save_png(path.string());
        const Surface back = Surface::load_alpha(path.string(), ANY);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(back.pixel(x, y), s.pixel(x, y)) << x << "," << y << " alpha " << alpha;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "frames get the mode any new file gets";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary left";
    }
}

// Files that are no images, or images outside the limits, are refused from
// their header with a reason, before anything is decoded.
TEST_F(Png, RefusedBeforeDecoding)
{
    using Row = std::vector<png_byte>;
    write_raw(dir / "small.png", 4, 2, 8, PNG_COLOR_TYPE_RGB, {Row(12, 1), Row(12, 2)});
    const ImageLimits bounded{3, 2, 5, 2, 10};
    EXPECT_EQ(refusal(dir / "small.png", bounded), "");
    EXPECT_NE(refusal(dir / "small.png", {5, 1, 100, 100, 1000}).find("less than"), std::string::npos);
    EXPECT_NE(refusal(dir / "small.png", {1, 1, 3, 100, 1000}).find("more than"), std::string::npos);
    EXPECT_NE(refusal(dir / "small.png", {1, 1, 100, 100, 7}).find("more than"), std::string::npos);

    mkfifo((dir / "fifo").c_str(), 0600);
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "text") << std::string(200, 'x');
    EXPECT_EQ(refusal(dir / "fifo", ANY), "it is a named pipe");
    EXPECT_EQ(refusal(dir / "folder", ANY), "it is a directory");
    EXPECT_EQ(refusal("/dev/zero", ANY), "it is a device");
    EXPECT_EQ(refusal(dir / "absent", ANY), "No such file or directory");
    EXPECT_EQ(refusal(dir / "text", ANY), "it is not a PNG file");
}

// A chunk's declared length is not taken on trust: a file of a hundred bytes
// whose text chunk claims a gibibyte is refused without taking that memory.
TEST_F(Png, DeclaredChunkLengthsCostNoMemory)
{
    using Row = std::vector<png_byte>;
    write_raw(dir / "small.png", 4, 2, 8, PNG_COLOR_TYPE_RGB, {Row(12, 1), Row(12, 2)});
    std::ifstream in(dir / "small.png", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The signature and the header chunk (33 bytes), then a text chunk that
    // declares 2^30 bytes and holds a few.
    const std::string claim = std::string("\x40\x00\x00\x00", 4) + "tEXt" + std::string(64, 'x');
    std::ofstream(dir / "claims.png", std::ios::binary) << whole.substr(0, 33) + claim;

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(refusal(dir / "claims.png", ANY), "the file ends early");
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory taken";
}

// A sheet read at half size: each pixel the average of the four it covers
// (the last odd row and column with themselves), premultiplied first, rows
// streamed or, for an interlaced file, read whole first.
TEST_F(Png, HalvedLoadAveragesEachFourPixels)
{
    const int w = 7, h = 5;
    std::mt19937 rng(11);
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(w * 4));
    for (auto& row : rows)
        for (int x = 0; x < w; ++x) {
            const png_byte a = png_byte(x % 3 == 0 ? 0 : x % 3 == 1 ? 255 : rng());
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = png_byte(rng());
            row[x * 4 + 3] = a;
        }
    auto raw = [](const Surface& s, int x, int y) {
        return static_cast<const std::uint32_t*>(s.sdl()->pixels)[y * s.sdl()->pitch / 4 + x];
    };
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const fs::path path = dir / "sheet.png";
        write_raw(path, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, rows, interlaced);
        const Surface full = Surface::load_alpha(path.string(), ANY);
        int asked_w = 0, asked_h = 0;
        const Surface half = Surface::load_alpha_halving(path.string(), ANY, [&](int fw, int fh) {
            asked_w = fw;
            asked_h = fh;
            return true;
        });
        EXPECT_EQ(asked_w, w);
        EXPECT_EQ(asked_h, h);
        ASSERT_EQ(half.width(), 4);
        ASSERT_EQ(half.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const int x0 = 2 * x, y0 = 2 * y, x1 = std::min(w - 1, x0 + 1), y1 = std::min(h - 1, y0 + 1);
                for (int shift = 0; shift < 32; shift += 8) {
                    const int sum = int((raw(full, x0, y0) >> shift) & 0xff) + int((raw(full, x1, y0) >> shift) & 0xff) +
                                    int((raw(full, x0, y1) >> shift) & 0xff) + int((raw(full, x1, y1) >> shift) & 0xff);
                    ASSERT_EQ(int((raw(half, x, y) >> shift) & 0xff), sum / 4) << x << "," << y << " bits " << shift;
                }
            }
        // Not asked to halve: the whole image, as the plain load gives it.
        const Surface whole = Surface::load_alpha_halving(path.string(), ANY, [](int, int) { return false; });
        ASSERT_EQ(whole.width(), w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(raw(whole, x, y), raw(full, x, y)) << x << "," << y;
    }
}

// A strip read frame by frame gives each frame the pixels of the whole
// strip read at once and cut, at full size and halved (frames of even
// width, an odd number of rows), and drops the columns beyond the last
// whole frame; halving a full-size frame gives the same as reading it halved.
TEST_F(Png, StripReadFrameByFrameMatchesTheWholeStripCut)
{
    const int count = 4, fw = 6, w = count * fw + 3, h = 5;
    std::mt19937 rng(5);
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(w * 4));
    for (auto& row : rows)
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) row[x * 4 + c] = png_byte(rng());
            row[x * 4 + 3] = png_byte(x % 5 == 0 ? 0 : x % 5 == 1 ? 255 : rng());
        }
    auto raw = [](const Surface& s, int x, int y) {
        return static_cast<const std::uint32_t*>(s.sdl()->pixels)[y * s.sdl()->pitch / 4 + x];
    };
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        const fs::path path = dir / "strip.png";
        write_raw(path, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, rows, interlaced);
        for (const bool halved : {false, true}) {
            SCOPED_TRACE(halved ? "halved" : "full size");
            const auto whole = halved ? Surface::load_alpha_halving(path.string(), ANY, [](int, int) { return true; })
                                      : Surface::load_alpha(path.string(), ANY);
            const auto frames =
                Surface::load_alpha_frames(path.string(), ANY, count, [&](int, int) { return halved; });
            ASSERT_EQ(frames.size(), std::size_t(count));
            const int k = halved ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(frames[i].width(), fw / k);
                ASSERT_EQ(frames[i].height(), (h + k - 1) / k);
                for (int y = 0; y < frames[i].height(); ++y)
                    for (int x = 0; x < frames[i].width(); ++x)
                        ASSERT_EQ(raw(frames[i], x, y), raw(whole, i * fw / k + x, y)) << i << ": " << x << "," << y;
                if (!halved) {
                    const Surface half = frames[i].halve();
                    const Surface read_half = Surface::load_alpha_frames(path.string(), ANY, count,
                                                                         [](int, int) { return true; })[i];
                    for (int y = 0; y < half.height(); ++y)
                        for (int x = 0; x < half.width(); ++x)
                            ASSERT_EQ(raw(half, x, y), raw(read_half, x, y)) << i << ": " << x << "," << y;
                }
            }
        }
    }
}

// The shipped fish strip decodes in two parts at once, and what the parts
// give is what reading the file whole gives, at full size and halved. A
// parts chunk that points into the middle of the stream is no harm: the
// file is then read whole.
TEST_F(Png, StripInPartsMatchesTheStripReadWhole)
{
    const std::string fish = std::string(MARIVELL_ASSET_DIR) + "/fish.png";
    constexpr int PARTS = 8;  // as scripts/repack-fish makes them
    ASSERT_EQ(png::Reader(fish, ANY).parts(), PARTS) << "assets/fish.png is not repacked: run scripts/repack-fish";

    // The same file with its second part said to start one IDAT chunk
    // later, where the stream does not start afresh: that part fails, and
    // the file is read whole.
    std::ifstream in(fish, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (24 - 8 * i));
    };
    const std::size_t table = bytes.find(png::PARTS_CHUNK) - 4, table_len = 8 * (PARTS - 1);
    ASSERT_EQ(be32(table), table_len);
    const std::uint32_t start = be32(table + 12);
    put32(table + 12, start + 12 + be32(start));
    put32(table + 8 + table_len,
          std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + table + 4), 4 + table_len)));
    const fs::path moved = dir / "moved.png";
    std::ofstream(moved, std::ios::binary) << bytes;
    ASSERT_EQ(png::Reader(moved.string(), ANY).parts(), PARTS);

    auto raw = [](const Surface& s, int x, int y) {
        return static_cast<const std::uint32_t*>(s.sdl()->pixels)[y * s.sdl()->pitch / 4 + x];
    };
    for (const bool halved : {false, true}) {
        SCOPED_TRACE(halved ? "halved" : "full size");
        // Read whole, serially, and halved in one piece.
        const Surface whole = halved ? Surface::load_alpha(fish, ANY).halve() : Surface::load_alpha(fish, ANY);
        for (const std::string& path : {fish, moved.string()}) {
            SCOPED_TRACE(path);
            const auto frames = Surface::load_alpha_frames(path, ANY, 8, [&](int, int) { return halved; });
            for (int i = 0; i < 8; ++i)
                for (int y = 0; y < frames[i].height(); ++y)
                    for (int x = 0; x < frames[i].width(); ++x)
                        ASSERT_EQ(raw(frames[i], x, y), raw(whole, i * frames[i].width() + x, y))
                            << "frame " << i << " at " << x << "," << y;
        }
    }
}

namespace {

void append32(std::string& out, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
}

std::string chunk(const char* type, const std::string& data)
{
    std::string c;
    append32(c, static_cast<std::uint32_t>(data.size()));
    c += std::string(type, 4) + data;
    append32(c, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), 4 + data.size())));
    return c;
}

// The compressed form of `rows`, with the stream flushed whole before each
// of `flush_before` rows and ended after the last; each flushed stretch comes
// back on its own.
std::vector<std::string> deflated(const std::vector<std::string>& rows, const std::vector<int>& flush_before)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 6), Z_OK);
    std::vector<std::string> out(1);
    auto pump = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            char buf[4096];
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.back().append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (std::size_t y = 0; y < rows.size(); ++y) {
        if (std::find(flush_before.begin(), flush_before.end(), int(y)) != flush_before.end()) {
            pump("", Z_FULL_FLUSH);
            out.emplace_back();
        }
        pump(rows[y], y + 1 == rows.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

// An 8-bit RGBA file of `w` x `h` pixels whose compressed stretches (from
// deflated()) are cut into IDAT chunks of at most 20 bytes, each stretch
// starting a chunk of its own; with `part_rows`, a parts table that says the
// stretches after the first start at those rows. `idats` gets the offset of
// each IDAT chunk, `starts` those where each stretch starts.
std::string rgba_file(int w, int h, const std::vector<std::string>& stretches, const std::vector<int>& part_rows,
                      std::vector<std::size_t>* idats = nullptr, std::vector<std::size_t>* starts = nullptr)
{
    std::string ihdr;
    append32(ihdr, std::uint32_t(w));
    append32(ihdr, std::uint32_t(h));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string out = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    const std::size_t table_bytes = part_rows.empty() ? 0 : 12 + 8 * part_rows.size();
    std::string data;
    std::vector<std::size_t> at;
    for (const std::string& s : stretches) {
        at.push_back(out.size() + table_bytes + data.size());
        for (std::size_t i = 0; i < s.size(); i += 20) {
            if (idats) idats->push_back(out.size() + table_bytes + data.size());
            data += chunk("IDAT", s.substr(i, 20));
        }
    }
    if (!part_rows.empty()) {
        std::string table;
        for (std::size_t p = 0; p < part_rows.size(); ++p) {
            append32(table, std::uint32_t(part_rows[p]));
            append32(table, std::uint32_t(at[p + 1]));
        }
        out += chunk(png::PARTS_CHUNK, table);
    }
    if (starts) *starts = at;
    return out + data + chunk("IEND", "");
}

// What reading the file whole, and each of its parts, says: "" where the
// read succeeds, else the one line of its refusal.
std::vector<std::string> verdicts(const fs::path& path)
{
    std::vector<std::string> said;
    try {
        Surface::load_alpha(path.string(), ANY);
        said.push_back("");
    } catch (const SurfaceError& e) {
        said.push_back(e.what());
    }
    const png::Reader file(path.string(), ANY);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(file.width()));
    for (int p = 0; p < file.parts(); ++p) {
        int rows = 0;
        try {
            file.read_part_rows(p, row.data(), png::Layout::argb, [&](int) { ++rows; });
            said.push_back(rows == file.part_row(p + 1) - file.part_row(p) ? "" : "rows missing");
        } catch (const SurfaceError& e) {
            said.push_back(e.what());
        }
    }
    return said;
}

}  // namespace

// Image data that is damaged, cut short, or inflates to more or fewer rows
// than declared is refused with one line, read whole or in parts, and a
// file whose parts fail to decode is still read whole where it can be.
TEST_F(Png, DamagedImageDataIsRefusedWholeAndInParts)
{
    const int w = 9, h = 6, split = 3;
    std::mt19937 rng(17);
    std::vector<std::string> rows(h);
    for (auto& r : rows) {
        r = std::string(1, '\0');
        for (int i = 0; i < w * 4; ++i) r += static_cast<char>(rng() % 4);  // compressible, so chunks split blocks
    }
    const std::vector<std::string> two = deflated(rows, {split});
    std::vector<std::size_t> idats, starts;
    const std::string sound = rgba_file(w, h, two, {split}, &idats, &starts);
    const std::size_t last = idats.back();  // an IDAT chunk of the second part

    // Rewrites the IDAT chunk at `at` with one data byte changed, its CRC
    // made to match or left as it was.
    auto damaged = [&](std::size_t at, bool crc_fixed) {
        std::string b = sound;
        const std::size_t len = static_cast<unsigned char>(b[at + 3]);
        b[at + 8 + len / 2] = static_cast<char>(b[at + 8 + len / 2] ^ 0x55);
        if (crc_fixed) b.replace(at, 12 + len, chunk("IDAT", b.substr(at + 8, len)));
        return b;
    };
    // The stream's last four bytes, its Adler-32, changed, and the CRC of
    // their chunk made to match.
    auto adler_changed = [&] {
        std::string b = sound;
        const std::size_t len = static_cast<unsigned char>(b[last + 3]);
        b[last + 8 + len - 1] = static_cast<char>(b[last + 8 + len - 1] ^ 0x01);
        b.replace(last, 12 + len, chunk("IDAT", b.substr(last + 8, len)));
        return b;
    };
    std::string one_more = rows[0];
    std::string all;
    for (const auto& r : rows) all += r;

    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> said;  // whole, then each part
    } cases[] = {
        {"sound", sound, {"", "", ""}},
        {"a CRC of the second part wrong", damaged(last, false), {"IDAT: CRC error", "", "IDAT: CRC error"}},
        {"a CRC of the first part wrong", damaged(idats.front(), false), {"IDAT: CRC error", "IDAT: CRC error", ""}},
        {"the second part cut short", sound.substr(0, last + 10), {"the file ends early", "", "the file ends early"}},
        {"data of the second part damaged under a sound CRC", damaged(last, true), {"*", "", "?"}},
        {"the stream's check wrong under a sound CRC", adler_changed(), {"IDAT: incorrect data check", "", ""}},
        {"the parts table a row off", rgba_file(w, h, two, {split + 1}),
         {"", "Not enough image data", "Too much image data"}},
        {"the parts table a row off the other way", rgba_file(w, h, two, {split - 1}),
         {"", "Too much image data", "Not enough image data"}},
        {"a stream of one row more", rgba_file(w, h, deflated([&] { auto r = rows; r.push_back(one_more); return r; }(), {}), {}),
         {"Too much image data", "Too much image data"}},
        {"a stream of one byte less", rgba_file(w, h, deflated({all.substr(0, all.size() - 1)}, {}), {}),
         {"Not enough image data", "Not enough image data"}},
    };
    auto raw = [](const Surface& s, int x, int y) {
        return static_cast<const std::uint32_t*>(s.sdl()->pixels)[y * s.sdl()->pitch / 4 + x];
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "data.png";
        std::ofstream(path, std::ios::binary) << c.bytes;
        const std::vector<std::string> said = verdicts(path);
        ASSERT_EQ(said.size(), c.said.size());
        for (std::size_t i = 0; i < said.size(); ++i) {
            EXPECT_EQ(said[i].find('\n'), std::string::npos) << said[i];
            if (c.said[i] == "*") EXPECT_NE(said[i], "") << "read " << i;
            else if (c.said[i] != "?") EXPECT_EQ(said[i], c.said[i]) << "read " << i;
        }
        // Frame by frame, the parts side by side, or the whole file where
        // they fail: the pixels of the file read whole, or its refusal.
        std::string frames_said;
        try {
            const auto frames = Surface::load_alpha_frames(path.string(), ANY, 3, [](int, int) { return false; });
            const Surface whole = Surface::load_alpha(path.string(), ANY);
            for (int i = 0; i < 3; ++i)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w / 3; ++x)
                        ASSERT_EQ(raw(frames[i], x, y), raw(whole, i * w / 3 + x, y)) << i << ": " << x << "," << y;
        } catch (const SurfaceError& e) {
            frames_said = e.what();
        }
        EXPECT_EQ(frames_said, said[0]);
    }
}

// An image in parts reads, opaque or with its alpha, exactly as the same
// image in one piece, and a parts table that does not fit the stream falls
// back to the whole read.
TEST_F(Png, ImageInPartsReadsAsTheImageInOnePiece)
{
    const int w = 7, h = 12;
    std::mt19937 rng(5);
    std::vector<std::string> rows(h);
    for (auto& r : rows) {
        r = std::string(1, '\0');
        for (int i = 0; i < w * 4; ++i) r += static_cast<char>(rng());
    }
    const std::vector<int> at{3, 6, 10};
    const fs::path one = dir / "one.png", parts = dir / "parts.png", off = dir / "off.png";
    std::ofstream(one, std::ios::binary) << rgba_file(w, h, deflated(rows, {}), {});
    std::ofstream(parts, std::ios::binary) << rgba_file(w, h, deflated(rows, at), at);
    std::ofstream(off, std::ios::binary) << rgba_file(w, h, deflated(rows, at), {3, 7, 10});
    ASSERT_EQ(png::Reader(parts.string(), ANY).parts(), 4);
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        auto load = [&](const fs::path& p) {
            return alpha ? Surface::load_alpha(p.string(), ANY) : Surface::load_opaque(p.string(), ANY);
        };
        const Surface whole = load(one);
        for (const fs::path& p : {parts, off}) {
            const Surface s = load(p);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(s.pixel(x, y), whole.pixel(x, y)) << p << " at " << x << "," << y;
        }
    }
}

// A parts table whose parts start at rows filtered against the row above,
// with the stream truly flushed there and the table's CRC sound, changes no
// pixel: read whole, opaque or with alpha, frame by frame at full size or
// halved, the file shows what the same file without the table shows. A
// part may start at a row filtered against its own pixels alone.
TEST_F(Png, ATableThatLiesChangesNoPixel)
{
    const int w = 12, h = 11;
    const std::vector<int> at{4, 8};  // even, so that halving reads in parts too
    const struct {
        const char* what;
        int filter;  // of each part's first row
        int parts;   // taken from the table
    } cases[] = {{"none", 0, 3}, {"sub", 1, 3}, {"up", 2, 1}, {"average", 3, 1}, {"paeth", 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(23);
        std::vector<std::string> rows(h);
        for (int y = 0; y < h; ++y) {
            // Every filter somewhere, and the one tried at each part's start.
            const bool starts = std::find(at.begin(), at.end(), y) != at.end();
            rows[y] = std::string(1, static_cast<char>(starts ? c.filter : y == 0 ? 0 : y % 5));
            for (int i = 0; i < w * 4; ++i) rows[y] += static_cast<char>(rng());
        }
        const std::vector<std::string> stream = deflated(rows, at);
        const fs::path honest = dir / "honest.png", lying = dir / "lying.png";
        std::ofstream(honest, std::ios::binary) << rgba_file(w, h, stream, {});
        std::ofstream(lying, std::ios::binary) << rgba_file(w, h, stream, at);
        ASSERT_EQ(png::Reader(lying.string(), ANY).parts(), 3);

        // The parts that need the row above are refused one by one.
        const std::vector<std::string> said = verdicts(lying);
        ASSERT_EQ(said.size(), 4u);
        for (int p = 1; p < 3; ++p) EXPECT_EQ(said[1 + p].empty(), c.parts > 1) << "part " << p << ": " << said[1 + p];

        auto raw = [](const Surface& s, int x, int y) {
            return static_cast<const std::uint32_t*>(s.sdl()->pixels)[y * s.sdl()->pitch / 4 + x];
        };
        auto same = [&](const Surface& a, const Surface& b, const std::string& what) {
            ASSERT_EQ(a.width(), b.width()) << what;
            ASSERT_EQ(a.height(), b.height()) << what;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    ASSERT_EQ(raw(a, x, y), raw(b, x, y)) << what << " at " << x << "," << y;
        };
        same(Surface::load_alpha(lying.string(), ANY), Surface::load_alpha(honest.string(), ANY), "with alpha");
        same(Surface::load_opaque(lying.string(), ANY), Surface::load_opaque(honest.string(), ANY), "opaque");
        for (const bool halved : {false, true}) {
            const auto frames = Surface::load_alpha_frames(lying.string(), ANY, 3, [&](int, int) { return halved; });
            const auto expected =
                Surface::load_alpha_frames(honest.string(), ANY, 3, [&](int, int) { return halved; });
            for (int i = 0; i < 3; ++i)
                same(frames[i], expected[i], (halved ? "halved frame " : "frame ") + std::to_string(i));
        }
    }
}

// An image whose data inflates to more than the reader holds at once is read
// a row at a time by libpng from the file, whole or frame by frame, to the
// same pixels, and with the same checks: a wrong check of its stream is
// refused alike.
TEST_F(Png, LargeImageStreamsToTheSamePixels)
{
    // 16-bit RGBA, 69 MB of data: each sample a byte b stored as b * 257,
    // which scales back to b exactly.
    const int w = 4096, h = 2100;
    auto sample = [](int x, int y, int c) { return static_cast<png_byte>((x * 7 + y * 13 + c * 50) & 0xff); };
    std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(std::size_t(w) * 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const png_byte b = c == 3 ? 255 : sample(x, y, c);
                rows[y][std::size_t(x) * 8 + c * 2] = b;
                rows[y][std::size_t(x) * 8 + c * 2 + 1] = b;
            }
    const fs::path path = dir / "large.png";
    write_raw(path, w, h, 16, PNG_COLOR_TYPE_RGB_ALPHA, rows);
    rows.clear();

    auto expect_pattern = [&](const Surface& s, int x0, const char* what) {
        for (int y = 0; y < s.height(); y += 7)
            for (int x = 0; x < s.width(); x += 3) {
                const Color c = s.pixel(x, y);
                ASSERT_EQ(c, (Color{sample(x0 + x, y, 0), sample(x0 + x, y, 1), sample(x0 + x, y, 2), 255}))
                    << what << " at " << x << "," << y;
            }
    };
    expect_pattern(Surface::load_opaque(path.string(), ANY), 0, "whole");
    const auto frames = Surface::load_alpha_frames(path.string(), ANY, 2, [](int, int) { return false; });
    for (int i = 0; i < 2; ++i) expect_pattern(frames[i], i * w / 2, "frame");

    // The stream's last four bytes, its Adler-32, changed, and the CRC of
    // their chunk made to match.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t iend = bytes.rfind("IEND") - 4, crc = iend - 4, last_byte = crc - 1;
    const std::size_t idat = bytes.rfind("IDAT", last_byte) - 4;
    bytes[last_byte] = static_cast<char>(bytes[last_byte] ^ 0x01);
    const uLong sum =
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + idat + 4), static_cast<uInt>(crc - idat - 4));
    for (int i = 0; i < 4; ++i) bytes[crc + i] = static_cast<char>(sum >> (24 - 8 * i));
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(refusal(path, ANY), "IDAT: incorrect data check");
}
