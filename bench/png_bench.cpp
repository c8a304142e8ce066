// SPDX-License-Identifier: MIT
// PNG writing: file size against encoding time for the encoder settings
// worth considering, on a frame of the scene, and the program's own writer
// (file, sync, rename). Run by hand on a quiet machine:
//   build/marivell_png_bench [WxH ...]        default: 1280x720 3840x2160
#include <SDL.h>
#include <png.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/scene.h"

using namespace marivell;

namespace {

// For each requested size, this renders one frame of the scene, then compresses that same frame
// into memory once per run for each row of the settings table, so sizes and times compare like
// with like. The encoder returns the byte count, and a timing helper repeats a callable and keeps
// its shortest run. Last, the frame's own save to a temporary file is timed the same way, which
// adds the cost of the disk.
constexpr int REPEATS = 3;

struct Setting {
    const char* name;
    int filters;   // -1: libpng's default
    int strategy;  // -1: zlib's default
};

const Setting SETTINGS[] = {
    {"libpng defaults", -1, -1},
    {"Paeth, run-length", PNG_FILTER_PAETH, Z_RLE},
    {"Paeth, Huffman only", PNG_FILTER_PAETH, Z_HUFFMAN_ONLY},
    {"Sub, run-length", PNG_FILTER_SUB, Z_RLE},
    {"Up, run-length", PNG_FILTER_UP, Z_RLE},
    {"all filters, run-length", PNG_ALL_FILTERS, Z_RLE},
    {"all filters, Huffman only", PNG_ALL_FILTERS, Z_HUFFMAN_ONLY},
};

extern "C" void to_memory(png_structp png, png_bytep data, png_size_t n)
{
    // libpng hands the stream over in many pieces, so each one is appended to the vector
    // registered with png_set_write_fn.
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
extern "C" void no_flush(png_structp) {}

std::size_t encode(const Surface& frame, const Setting& s)
{
    std::vector<unsigned char> out;
    // Room for 64 MiB up front keeps reallocation and copying out of the timing; 3840x2160 at
    // three bytes a pixel is about 25 MB before compression.
    out.reserve(64 << 20);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, to_memory, no_flush);
    png_set_IHDR(png, info, frame.width(), frame.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
    if (s.strategy >= 0) png_set_compression_strategy(png, s.strategy);
    png_write_info(png, info);
    // The header promises three-byte RGB, while the rows hold four bytes a pixel in blue, green,
    // red order. These two calls reorder the colours and drop the fourth byte, and they come after
    // png_write_info so that the header stays RGB.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    const SDL_Surface* px = frame.sdl();
    for (int y = 0; y < frame.height(); ++y)
        png_write_row(png, static_cast<png_const_bytep>(px->pixels) + static_cast<std::size_t>(y) * px->pitch);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.size();
}

template <class F>
double fastest(F&& f)
{
    double best = 1e9;
    for (int i = 0; i < REPEATS; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sizes(argv + 1, argv + argc);
    if (sizes.empty()) sizes = {"1280x720", "3840x2160"};
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "marivell_png_bench.png";
    for (const std::string& size : sizes) {
        // For "1280x720", atoi stops at the x and gives 1280; find returns 4, so the height is
        // read from offset 5.
        const int w = std::atoi(size.c_str()), h = std::atoi(size.c_str() + size.find('x') + 1);
        Surface frame = Surface::opaque(w, h);
        Scene scene(w, h);
        // Sixty-one steps, from 0 to 60 / 30 = 2 seconds.
        for (int i = 0; i <= 60; ++i) scene.step(frame, i / 30.0, 1 / 30.0);  // the frame at 2 s
        std::printf("%s, the frame at 2 s (fastest of %d):\n", size.c_str(), REPEATS);
        for (const Setting& s : SETTINGS) {
            std::size_t bytes = 0;
            const double secs = fastest([&] { bytes = encode(frame, s); });
            std::printf("  %-28s %7.3f s %11zu bytes\n", s.name, secs, bytes);
        }
        const double secs = fastest([&] { frame.save_png(file.string()); });
        std::printf("  %-28s %7.3f s %11ju bytes\n", "save_png (file, sync, rename)", secs,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
        std::filesystem::remove(file);
    }
}
