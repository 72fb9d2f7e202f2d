// The POSIX path rules for library_actions::same_folder.

#include "core/os/file.h"
#include "service/folder_rules.h"
#include "service/library_actions.h"

namespace nurvo::service::library_actions {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    return folder_rules::same_folder_posix(os::path_to_utf8(a), os::path_to_utf8(b));
}

}  // namespace nurvo::service::library_actions
