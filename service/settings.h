#pragma once
// The settings' checks that need the platform.

#include <optional>
#include <string>

#include "core/config/config.h"
#include "media/platform.h"

namespace nurvo::service::settings {

// Checks the clips folder of `settings` with the platform. A configured folder that can never
// be used is cleared from `settings`; the answer is the warning for the user, if any.
std::optional<std::string> check_clips_dir(const media::Platform& platform,
                                           config::Config& settings);

}  // namespace nurvo::service::settings
