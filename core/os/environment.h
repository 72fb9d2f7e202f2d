#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::os {

// The value of the environment variable `name` as UTF-8, or none when it is unset or its value
// is not valid Unicode (bytes that are not UTF-8 on POSIX, unpaired surrogates on Windows). An
// empty value is a value.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace nurvo::os
