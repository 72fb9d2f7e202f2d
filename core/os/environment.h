#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::os {

// The value of the environment variable `name` as UTF-8, or none when it is unset or its value
// is not valid Unicode (bytes that are not UTF-8 on POSIX, unpaired surrogates on Windows). An
// empty value is a value.
std::optional<std::string> environment_variable(std::string_view name);

// Sets the process's variable `name` to `value` (UTF-8), or removes it with none; an empty value
// stays a value. Child processes started afterwards inherit it. Not safe while other threads
// read or change the environment: for start-up and tests.
void set_environment_variable(std::string_view name, const std::optional<std::string>& value);

}  // namespace nurvo::os
