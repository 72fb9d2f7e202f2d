/*
 * Reads and writes process environment variables through the wide Win32 calls, converting names
 * and values between UTF-8 and UTF-16. A read grows its buffer to the size the system reports. It
 * then refuses a value whose UTF-16 is malformed before narrowing it.
 */
#include "core/os/environment.h"

#include <windows.h>

#include "core/os/win/wide.h"

namespace nurvo::os {
namespace {

// A high surrogate must be followed by a low one, which is skipped along with it; a lone low
// surrogate fails. Example: D83D DE00 passes, while D83D alone or DE00 alone fails.
bool is_valid_utf16(std::wstring_view text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name = win::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                       static_cast<DWORD>(value.size()));
        // Zero means either that the variable is missing or that the value is empty or unreadable.
        // Only ERROR_ENVVAR_NOT_FOUND tells these apart, which is why the last error is cleared
        // before the call.
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            value.clear();
            break;
        }
        // A result below the buffer size is the copied length without the terminator. Otherwise it
        // is the size needed and the loop retries: a 100-unit value read into 64 units reports
        // 101.
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);  // the needed size, terminating zero included
    }
    if (!is_valid_utf16(value)) {
        return std::nullopt;
    }
    return win::narrow(value);
}

void set_environment_variable(std::string_view name, const std::optional<std::string>& value) {
    const std::wstring wide_name = win::widen(name);
    // A value sets the variable; no value deletes it.
    if (value) {
        ::SetEnvironmentVariableW(wide_name.c_str(), win::widen(*value).c_str());
    } else {
        ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
}

}  // namespace nurvo::os
