#pragma once
// The user's clock and date order for the pages: whether the short time format uses a 12-hour
// clock and whether the short date format puts the day before the month. Formats are read in
// Windows' notation (h, H, d, M; text in apostrophes is literal); the Linux host maps its
// strftime formats to that notation first.

#include <optional>
#include <string>
#include <string_view>

namespace nurvo::window {

struct ClockStyle {
    std::optional<bool> hour12;
    std::optional<bool> day_first;
    bool operator==(const ClockStyle&) const = default;
};

// The ASCII letters of `format` that stand outside apostrophe-quoted parts.
std::string format_letters(std::string_view format);

// hour12: h → true, else H → false; day_first: the first d before the first M. When either
// cannot be told (or a format is missing), both are none.
ClockStyle clock_style(const std::optional<std::string>& time_format,
                       const std::optional<std::string>& date_format);

// A strftime format in Windows notation: %I and %l → h, %H and %k → H, %d and %e → d, %m → M;
// %r %R %T %D are expanded, %X to `time_format` and %x to `date_format`; everything else is
// quoted text.
std::string windows_format(std::string_view strftime_format, std::string_view time_format,
                           std::string_view date_format);

}  // namespace nurvo::window
