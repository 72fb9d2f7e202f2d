#pragma once
// Who keeps a reserved shortcut, as the refusal names it: Windows on Windows; on Linux the
// desktop (its window manager's and session's own keys).

#include <string_view>

namespace nurvo::config {

#if defined(_WIN32)
inline constexpr std::string_view reserved_shortcut_text =
    "this shortcut is reserved by Windows or games";
#else
inline constexpr std::string_view reserved_shortcut_text =
    "this shortcut is reserved by the desktop or games";
#endif

}  // namespace nurvo::config
