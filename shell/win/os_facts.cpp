// The description's facts on Windows: UBR, CurrentBuild and DisplayVersion of the system's
// CurrentVersion key.
#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "core/support/utf16.h"
#include "shell/os_description.h"

namespace nurvo::startup {

namespace {

// The key's path under HKEY_LOCAL_MACHINE; both readers below open it afresh for each value.
constexpr wchar_t current_version_key[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Read into 256 bytes (127 units and the terminating zero); too long, unreadable or not valid
// UTF-16 gives an empty text.
std::string read_text(const wchar_t* name) {
    // 128 wide units. RegGetValueW counts sizes in bytes, not units, so `bytes` starts at the
    // buffer's full 256.
    std::array<wchar_t, 128> buffer{};
    DWORD bytes = sizeof(buffer);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, current_version_key, name, RRF_RT_REG_SZ, nullptr,
                       buffer.data(), &bytes) != ERROR_SUCCESS) {
        return {};
    }
    // On success `bytes` holds what was written, with the terminator. For example, "22631" gives
    // 12 bytes, which is 6 units; the last one is zero, so 5 remain.
    std::size_t units = bytes / sizeof(wchar_t);
    if (units > 0 && buffer[units - 1] == L'\0') {
        --units;
    }
    const std::u16string_view text(reinterpret_cast<const char16_t*>(buffer.data()), units);
    // A high surrogate must be followed by a low one, which is then skipped. A low one on its own
    // rejects the whole text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return {};
            }
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return {};
        }
    }
    return utf16::to_utf8(text);
}

// RRF_RT_REG_DWORD accepts only a DWORD value. A missing value, or one of another type, gives
// none.
std::optional<std::uint32_t> read_number(const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, current_version_key, name, RRF_RT_REG_DWORD, nullptr,
                       &value, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// `windows_name` is given the build text as read, which is empty when the build could not be read.
OsFacts read_os_facts() {
    OsFacts facts;
    facts.build = read_text(L"CurrentBuild");
    facts.display_version = read_text(L"DisplayVersion");
    facts.update = read_number(L"UBR");
    facts.name = windows_name(facts.build);
    return facts;
}

}  // namespace nurvo::startup
