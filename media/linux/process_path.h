#pragma once
// The executable of a running process.

#include <cstdint>
#include <optional>
#include <string>

namespace nurvo::xdg {

// /proc/PID/exe resolved, without the " (deleted)" the kernel adds for a replaced file, bad
// UTF-8 as U+FFFD; none when it cannot be read (no such process, not ours to read).
std::optional<std::string> process_image_path(std::uint32_t process_id);

}  // namespace nurvo::xdg
