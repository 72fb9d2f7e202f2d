#pragma once
// The clips folder in effect for a configured folder.

#include <filesystem>
#include <optional>
#include <string>

#include "media/platform.h"

namespace nurvo::service::library {

// The configured folder (UTF-8) when the platform accepts it; else the default clips folder
// when the platform accepts that; else "Clips" in the data folder, unchecked. Nothing is
// created here.
std::filesystem::path resolve_clips_dir(const media::Platform& platform,
                                        const std::optional<std::string>& configured);

}  // namespace nurvo::service::library
