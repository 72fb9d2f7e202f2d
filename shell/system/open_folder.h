#pragma once
// Showing a folder in the system's file manager.

#include <filesystem>

#include "core/support/result.h"

namespace nurvo::system {

// Creates the folder and its missing parents (a failure to create is ignored: the file manager
// then says what is wrong), then starts the file manager on it without waiting: Explorer on
// Windows, the desktop's handler for folders on Linux. Fails with the start's error text.
// Any thread.
Result<void> open_folder(const std::filesystem::path& folder);

}  // namespace nurvo::system
