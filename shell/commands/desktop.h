#pragma once
// What the commands hand to the desktop: a folder to the file manager, a link to its handler.
// The application may register its own (tests do, so that nothing is started for real).

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::commands {

struct Desktop {
    std::function<Result<void>(const std::filesystem::path&)> open_folder;
    std::function<Result<void>(std::string_view link)> open_link;
};

// system::open_folder and launch_link.
Desktop system_desktop();

}  // namespace nurvo::commands
