#pragma once
// What the notice falls back to when its card cannot show, as the log names it: a Windows
// notification on Windows, the desktop's notification (freedesktop) on Linux.

#include <string_view>

namespace nurvo::overlay {

#if defined(_WIN32)
inline constexpr std::string_view balloon_name = "a Windows notification";
#else
inline constexpr std::string_view balloon_name = "a desktop notification";
#endif

}  // namespace nurvo::overlay
