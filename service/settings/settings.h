#pragma once
// What a settings change gives, and the settings' checks and steps that need the platform. The
// change itself joins several rooms and lives in service/flows/apply_settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/support/result.h"
#include "media/platform.h"

namespace nurvo::service::settings {

inline constexpr std::string_view log_target = "davive::settings";

// The start-at-login lines go with the service's own start lines.
inline constexpr std::string_view autostart_log_target = "davive::daemon";

struct Applied {
    config::Config settings;            // as validated and checked, now in force
    std::vector<std::string> warnings;  // the validator's, then the clips folder's
};

// Checks the clips folder of `settings` with the platform. A configured folder that can never
// be used is cleared from `settings`; the answer is the warning for the user, if any.
std::optional<std::string> check_clips_dir(const media::Platform& platform,
                                           config::Config& settings);

// Brings the start-at-login entry in line with `wanted`; touches nothing without an autostart
// command (the quoted executable and " --background"). Failures are logged only.
void apply_autostart(const media::Platform& platform, const std::optional<std::string>& command,
                     bool wanted);

}  // namespace nurvo::service::settings
