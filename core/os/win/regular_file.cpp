#include "core/os/regular_file.h"

#include <windows.h>

#include "core/os/device_names.h"
#include "core/os/file.h"

namespace nurvo::os {

bool is_regular_file(const std::filesystem::path& path) {
    if (device_name_length(path_to_utf8(path.filename())) > 0) {
        return false;
    }
    // No access rights asked: this only looks. Backup semantics lets folders open too, so they
    // can be told apart; links are followed.
    HANDLE handle =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(handle);
    return regular;
}

}  // namespace nurvo::os
