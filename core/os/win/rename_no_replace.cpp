#include <windows.h>

#include "core/os/file.h"
#include "core/os/win/last_error.h"

namespace nurvo::os {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails with ERROR_ALREADY_EXISTS when `to` exists.
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        return fail(last_error());
    }
    return {};
}

}  // namespace nurvo::os
