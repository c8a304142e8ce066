#pragma once

#include <string>
#include <vector>

namespace marivell {

enum class Mode { saver, windowed, version, capture };

// What the capture run was asked for. A size that was given but cannot be
// rendered (a zero side, more than fits in an int) is kept for the run to
// refuse with a message.
struct CaptureRequest {
    std::string dir = "capture";
    double seconds = 30;
    long long w = 1280, h = 720;
};

// The mode that the arguments after the program path ask for.
Mode choose_mode(const std::vector<std::string>& args);

// Reads the arguments that follow the first "--capture".
CaptureRequest parse_capture(const std::vector<std::string>& args);

}  // namespace marivell
