#pragma once
#include <string_view>

namespace nurvo::os {

// Writes `text` to the process's standard error. Dropped silently when the process has none
// (a window program started without a console) or the write fails.
void write_standard_error(std::string_view text) noexcept;

}  // namespace nurvo::os
