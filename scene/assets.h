#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "surface/surface.h"

namespace marivell {

// Looks a data file up beside the program's own file (symbolic links to the
// program resolved), then in the data folder of the installed tree, found
// relative to the program (<program folder>/../share/marivell by default).
std::optional<std::string> find_asset(const std::string& name);

// An image the scene needs is missing or unusable; the message is the one
// line the user sees.
struct AssetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Finds and loads an image with `load` (an opaque or an alpha load) within
// `limits`, or stops with the message the user sees.
Surface load_asset(const std::string& name, const std::function<Surface(const std::string&, const ImageLimits&)>& load,
                   const ImageLimits& limits);

}  // namespace marivell
