#pragma once
#include <filesystem>

namespace nurvo::os {

// True when `path`, links followed, names an existing regular file on a disk: not a folder,
// device, pipe or socket. On Windows, reserved device names (CON.mp4, COM1.mp4...) are refused
// before anything is opened.
bool is_regular_file(const std::filesystem::path& path);

}  // namespace nurvo::os
