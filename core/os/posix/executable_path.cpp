/*
 * Finds the running program's path through the /proc/self/exe link; gives none when the link
 * cannot be read or is empty.
 */
#include <filesystem>
#include <system_error>

#include "core/os/executable_path.h"

namespace nurvo::os {

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path;
}

}  // namespace nurvo::os
