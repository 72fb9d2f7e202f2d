#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::os {

// Names the calling thread for debuggers and crash reports. Best effort: a name the system
// refuses (too long on Linux, where 15 bytes is the limit) is cut or dropped silently.
// The name is also kept for the thread itself (up to 63 bytes), since the system's copy cannot
// tell an unnamed thread: Linux threads inherit their creator's name.
void set_current_thread_name(std::string_view name) noexcept;

// The name the calling thread gave itself through set_current_thread_name, if any.
std::optional<std::string> current_thread_name();

}  // namespace nurvo::os
