#include "core/os/regular_file.h"
#include "core/os/device_names.h"
#include "core/os/file.h"
#include "core/os/file_info.h"

namespace nurvo::os {

bool is_regular_file(const std::filesystem::path& path) {
    // Checked by name first: opening a device to look at it can already have effects.
    if (device_name_length(path_to_utf8(path.filename())) > 0) {
        return false;
    }
    const auto info = metadata(path);  // devices and other non-disk handles are FileType::other
    return info && info->type == FileType::file;
}

}  // namespace nurvo::os
