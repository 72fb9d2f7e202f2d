/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each in two passes. The first
 * call gets no output buffer and returns the length needed in code units. The second fills a
 * string allocated to exactly that length.
 */
#include "core/os/win/wide.h"

#include <windows.h>

namespace nurvo::os::win {

std::wstring widen(std::string_view utf8) {
    // Empty input returns an empty string and makes no conversion call.
    if (utf8.empty()) {
        return {};
    }
    int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                       nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

}  // namespace nurvo::os::win
