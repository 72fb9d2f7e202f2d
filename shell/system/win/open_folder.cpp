#include "shell/system/open_folder.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "core/os/win/last_error.h"

namespace nurvo::system {

Result<void> open_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The folder is Explorer's one argument. A Windows path holds no quote; a trailing
    // backslash would escape the closing quote, so it is left off.
    std::wstring path = folder.native();
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    std::wstring command = L"explorer \"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process) == FALSE) {
        return fail(os::last_error());
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
}

}  // namespace nurvo::system
