#pragma once
// Showing a file selected in the file manager: org.freedesktop.FileManager1.ShowItems on the
// session bus, else `xdg-open` of the folder that holds it.

#include <filesystem>

#include "core/support/result.h"

namespace nurvo::xdg {

// "not found: {}" for a missing path; "could not show {}: {}" when both ways failed.
Result<void> reveal_file(const std::filesystem::path& file);

}  // namespace nurvo::xdg
