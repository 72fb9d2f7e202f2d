#pragma once
#include <string_view>

namespace nurvo::os {

// Names the calling thread for debuggers and crash reports. Best effort: a name the system
// refuses (too long on Linux, where 15 bytes is the limit) is cut or dropped silently.
void set_current_thread_name(std::string_view name) noexcept;

}  // namespace nurvo::os
