/*
 * Answers the resolver's drive-type, existence and final-path questions straight from Windows.
 * UTF-8 paths are widened on the way in, the final path is narrowed on the way out, and failures
 * become text through file_system_error.
 */
#include "media/win/folder_check.h"

#include <windows.h>

#include <fmt/format.h>

#include "core/os/win/handle.h"
#include "core/os/win/wide.h"
#include "media/hresult_format.h"
#include "media/win/hresult_text.h"

namespace nurvo::desktop {
namespace {

// Gives "{system text} (os error {code})", or "error 2 (os error 2)" when the system has no text
// for code 2.
std::string file_system_error(DWORD code) {
    return fmt::format(
        "{} (os error {})",
        win::system_message(win::hresult_from_win32(code)).value_or(fmt::format("error {}", code)),
        code);
}

}  // namespace

DriveType Win32FolderResolver::drive_type(std::string_view root) {
    return static_cast<DriveType>(::GetDriveTypeW(os::win::widen(root).c_str()));
}

bool Win32FolderResolver::exists(std::string_view path) {
    // Any failure, a denied lookup as much as a missing path, reads as absent; files count as well
    // as folders.
    return ::GetFileAttributesW(os::win::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> Win32FolderResolver::final_path(std::string_view path) {
    // No access rights: folders open too, and nothing is locked.
    const os::win::Handle file(::CreateFileW(
        os::win::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return fail(file_system_error(::GetLastError()));
    }
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        // When the path fits, the call returns its length without the terminator, else the size it
        // needs with it: a 300-character path first gives 301, the buffer grows to 302, and the
        // next pass returns 300.
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                                         static_cast<DWORD>(buffer.size()), 0);
        if (length == 0) {
            return fail(file_system_error(::GetLastError()));
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return os::win::narrow(buffer);
        }
        buffer.resize(length + 1);
    }
}

}  // namespace nurvo::desktop
