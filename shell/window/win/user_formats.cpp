#include "shell/window/user_formats.h"

#include <windows.h>

#include <array>

#include "core/support/utf16.h"

namespace nurvo::window {
namespace {

// The format's text: the result of 80 units less its terminating zero; none for a result of
// 1 or less.
std::optional<std::string> locale_format(LCTYPE item) {
    std::array<wchar_t, 80> buffer{};
    const int written = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, buffer.data(),
                                          static_cast<int>(buffer.size()));
    if (written <= 1) {
        return std::nullopt;
    }
    return utf16::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()),
                                              static_cast<std::size_t>(written - 1)));
}

}  // namespace

UserFormats user_formats() {
    return UserFormats{locale_format(LOCALE_SSHORTTIME), locale_format(LOCALE_SSHORTDATE)};
}

}  // namespace nurvo::window
