/*
 * Reads and writes one named value under the current user's Run key, converting between the
 * callers' UTF-8 strings and the wide strings the registry takes.
 */
#include "media/win/autostart.h"

#include <windows.h>

#include <fmt/format.h>

#include "core/os/win/wide.h"

namespace nurvo::win {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

Result<void> set_run_value(std::string_view name, const std::optional<std::string>& command_line) {
    const std::wstring value_name = os::win::widen(name);
    LSTATUS status = ERROR_SUCCESS;
    if (command_line) {
        const std::wstring data = os::win::widen(*command_line);
        // The size is in bytes and includes the terminating zero: "a.exe" is 5 units, so 6 units
        // and 12 bytes are written.
        status = ::RegSetKeyValueW(HKEY_CURRENT_USER, run_key, value_name.c_str(), REG_SZ,
                                   data.c_str(), static_cast<DWORD>((data.size() + 1) * 2));
    } else {
        status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, value_name.c_str());
        if (status == ERROR_FILE_NOT_FOUND) {
            status = ERROR_SUCCESS;  // already absent
        }
    }
    if (status != ERROR_SUCCESS) {
        return fail(fmt::format("registry (HKCU Run): error {}", status));
    }
    return {};
}

// The buffer holds 1,024 units, so bytes starts at 2,048; a longer value makes RegGetValueW fail
// and the result is none.
std::optional<std::string> run_value(std::string_view name) {
    const std::wstring value_name = os::win::widen(name);
    wchar_t buffer[1024];
    DWORD bytes = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, run_key, value_name.c_str(), RRF_RT_REG_SZ, nullptr,
                       buffer, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // RegGetValueW counts the terminating zero in bytes: 12 bytes is 6 units, of which 5 are text.
    // A zero count yields an empty string instead of underflowing.
    const std::size_t units = bytes / 2;
    return os::win::narrow(std::wstring_view(buffer, units > 0 ? units - 1 : 0));
}

}  // namespace nurvo::win
