#pragma once
// The user's short time and date formats in Windows notation (see locale_format.h): from
// GetLocaleInfoEx on Windows, from the environment's LC_TIME (nl_langinfo) on Linux, where the
// process itself keeps the C locale.

#include <optional>
#include <string>

namespace nurvo::window {

struct UserFormats {
    std::optional<std::string> time;
    std::optional<std::string> date;
};

UserFormats user_formats();

}  // namespace nurvo::window
