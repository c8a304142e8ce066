// SPDX-License-Identifier: MIT
// The command line as anyone might type it, or a host might pass it. The
// input is split at NUL bytes: the first piece is the value of
// XSCREENSAVER_WINDOW (unset when empty), the rest are the arguments.
// Besides never crashing, what is read must make sense.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"

using namespace marivell;

namespace {

void require(bool holds)
{
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    const std::string host = pieces.front();
    const std::vector<std::string> args(pieces.begin() + 1, pieces.end());
    const char* host_window = host.empty() ? nullptr : host.c_str();

    const Mode mode = choose_mode(args, host_window);
    const CaptureRequest req = parse_capture(args);
    // A duration is a finite number and a size is two runs of digits.
    require(std::isfinite(req.seconds));
    require(req.w >= 0 && req.h >= 0);

    const auto text = host_window_text(args, host_window);
    require(text.has_value() == (mode == Mode::hosted) || mode == Mode::capture || mode == Mode::help ||
            mode == Mode::version);
    if (text) {
        // An id that reads at all reads the same when written back out.
        if (const auto id = parse_window_id(*text)) {
            require(parse_window_id(std::to_string(*id)) == id);
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(*id));
            require(parse_window_id(hex) == id);
        }
    }
    return 0;
}
