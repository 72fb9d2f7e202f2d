#include <windows.h>

#include "core/os/file.h"
#include "core/os/win/last_error.h"

namespace nurvo::os {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails with ERROR_ALREADY_EXISTS when `to` exists.
    // Written through like every rename here, so that no folder flush is needed afterwards.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return fail(last_error());
    }
    return {};
}

}  // namespace nurvo::os
