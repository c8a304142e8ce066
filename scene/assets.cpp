// SPDX-License-Identifier: MIT
#include "scene/assets.h"

#include <filesystem>
#include <system_error>

namespace marivell {

std::optional<std::string> find_asset(const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code err;
    // The kernel's link names the real file, with every symbolic link on the
    // way resolved, so a link in /usr/libexec leads back to the installed tree.
    const fs::path self = fs::read_symlink("/proc/self/exe", err);
    if (err) return std::nullopt;
    const fs::path dir = self.parent_path();
    // Beside the program (the build tree), then the data folder of the tree
    // the program was installed into, wherever that tree now stands.
    const fs::path candidates[] = {dir / name, (dir / MARIVELL_DATA_FROM_BIN / name).lexically_normal()};
    for (const fs::path& p : candidates)
        if (fs::exists(p, err)) return p.string();
    return std::nullopt;
}

}  // namespace marivell
