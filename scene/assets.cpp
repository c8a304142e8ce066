#include "scene/assets.h"

#include <filesystem>
#include <system_error>

namespace marivell {

std::optional<std::string> find_asset(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code err;
    const fs::path self = fs::read_symlink("/proc/self/exe", err);
    fs::path candidates[] = {
        err ? fs::path() : self.parent_path() / name,
        fs::path(MARIVELL_DATA_DIR) / name,
    };
    for (const fs::path& p : candidates)
        if (!p.empty() && fs::exists(p, err)) return p.string();
    return std::nullopt;
}

Surface load_asset(const std::string& name, Surface (*load)(const std::string&, const ImageLimits&),
                   const ImageLimits& limits)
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
