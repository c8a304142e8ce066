// SPDX-License-Identifier: MIT
#pragma once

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

// Finds and loads an image with `load` (an opaque or an alpha load, which
// gives a surface or several) within `limits`, or stops with the message
// the user sees.
template <class Load>
auto load_asset(const std::string& name, const Load& load, const ImageLimits& limits)
    -> decltype(load(std::string(), limits))
{
    const auto path = find_asset(name);
    if (!path) throw AssetError(name + " not found beside the program");
    try {
        return load(*path, limits);
    } catch (const SurfaceError& e) {
        throw AssetError(name + " could not be read: " + e.what());
    }
}

}  // namespace marivell
