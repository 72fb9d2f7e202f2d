#pragma once
// Start with Windows: a value of the current user's Run key.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::win {

// Writes the value `name` (REG_SZ) or, with no command, removes it (an absent value is removed
// successfully). Errors read "registry (HKCU Run): error {code}".
Result<void> set_run_value(std::string_view name, const std::optional<std::string>& command_line);

// The value's text; none when absent, not a string or longer than 1,023 units.
std::optional<std::string> run_value(std::string_view name);

}  // namespace nurvo::win
