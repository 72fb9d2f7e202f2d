// The Windows path rules of this system: library::same_folder and the path keys.

#include "core/os/file.h"
#include "core/os/folder_rules.h"
#include "service/library/clip_library.h"

namespace nurvo::service::library {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    return os::folder_rules::same_folder_windows(os::path_to_utf8(a), os::path_to_utf8(b));
}

}  // namespace nurvo::service::library

namespace nurvo::os::folder_rules {

bool native_is_windows() noexcept {
    return true;
}

}  // namespace nurvo::os::folder_rules
