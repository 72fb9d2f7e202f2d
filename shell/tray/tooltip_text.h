#pragma once
// Tooltip texts for a notification-area icon, whose tooltip holds at most 127 UTF-16 units.

#include <cstddef>
#include <string>
#include <string_view>

namespace nurvo::tray {

inline constexpr std::size_t notify_tooltip_units = 127;

// The UTF-16 form of `utf8`, cut to at most `max_units` units without splitting a character
// (a surrogate pair stays whole or goes).
std::u16string tooltip_utf16(std::string_view utf8, std::size_t max_units = notify_tooltip_units);

}  // namespace nurvo::tray
