#pragma once
// The log lines of the autostart entry, named after what it does on each system: Windows starts
// the recorder with Windows (its Run key); the Linux build's XDG autostart entry starts it when
// the user signs in.

#include <string_view>

namespace nurvo::service::settings {

#if defined(_WIN32)
inline constexpr std::string_view autostart_state_format = "start with Windows: {}";
inline constexpr std::string_view autostart_failed_format =
    "could not update start-with-Windows: {}";
#else
inline constexpr std::string_view autostart_state_format = "start when you sign in: {}";
inline constexpr std::string_view autostart_failed_format =
    "could not update the autostart entry (start when you sign in): {}";
#endif

}  // namespace nurvo::service::settings
