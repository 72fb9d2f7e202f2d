/*
 * Finds the user's folders through the shell's known-folder lookup and the system temporary
 * folder, each with a fallback, then joins the product folder under them. data_dir falls back to
 * the temporary folder, and default_clips_dir falls back to data_dir.
 */
#include "media/win/folders.h"

#include <knownfolders.h>

#include <string>

#include "core/os/file.h"

namespace nurvo::desktop {
namespace {

using GetTempPath2W_t = DWORD(WINAPI*)(DWORD, LPWSTR);

}  // namespace

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR folder = nullptr;
    // The shell allocates `folder`, so it is freed below even on failure; freeing a null pointer
    // does nothing.
    const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
    std::optional<std::filesystem::path> path;
    if (SUCCEEDED(result) && folder != nullptr) {
        path = std::filesystem::path(std::wstring(folder));
    }
    ::CoTaskMemFree(folder);
    return path;
}

std::filesystem::path temporary_folder() {
    // GetTempPath2W (newer systems) gives a folder that system processes cannot share.
    GetTempPath2W_t get_temp_path = nullptr;
    // Looked up at run time, so systems without the export use GetTempPathW below.
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
        // Through a generic function pointer: FARPROC's own type does not match the export's.
        get_temp_path = reinterpret_cast<GetTempPath2W_t>(
            reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "GetTempPath2W")));
    }
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = get_temp_path != nullptr ? get_temp_path(MAX_PATH + 1, buffer)
                                                  : ::GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size the path would need, not a length, so like 0 (failure)
    // it falls back to the current folder ".".
    if (length == 0 || length > MAX_PATH) {
        return std::filesystem::path(L".");
    }
    return std::filesystem::path(std::wstring(buffer, length));
}

std::filesystem::path data_dir(std::string_view product_folder) {
    // value_or takes its argument already computed, so the temporary folder is looked up even when
    // LocalAppData exists.
    std::filesystem::path base = known_folder(FOLDERID_LocalAppData).value_or(temporary_folder());
    return base / os::path_from_utf8(product_folder);
}

std::filesystem::path default_clips_dir(std::string_view product_folder) {
    // Without a Videos folder the product folder is appended twice: "App" gives
    // LocalAppData\App\App.
    std::filesystem::path base = known_folder(FOLDERID_Videos).value_or(data_dir(product_folder));
    return base / os::path_from_utf8(product_folder);
}

}  // namespace nurvo::desktop
