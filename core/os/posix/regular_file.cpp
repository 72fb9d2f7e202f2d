/*
 * True only when stat, following links, finds a regular file; any failure gives false.
 */
#include "core/os/regular_file.h"
#include "core/os/file_info.h"

namespace nurvo::os {

bool is_regular_file(const std::filesystem::path& path) {
    const auto info = metadata(path);
    return info && info->type == FileType::file;
}

}  // namespace nurvo::os
