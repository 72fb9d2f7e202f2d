#pragma once
// Settings changes while the recorder runs, and the settings' checks that need the platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/support/result.h"
#include "media/platform.h"

namespace nurvo::service {
class Daemon;
}

namespace nurvo::service::settings {

inline constexpr std::string_view log_target = "davive::settings";

struct Applied {
    config::Config settings;            // as validated and checked, now in force
    std::vector<std::string> warnings;  // the validator's, then the clips folder's
};

// Validates `next`, saves it to the settings file, puts it in force and then changes what
// differs from the settings it replaces: the ring's limits (trimmed at once), hotkeys,
// start-at-login, the game table, capture (restarted, stopped or given new volumes) and the
// buffer mode; then announces the change. A failed save changes nothing. Applies run one at a
// time from reading the old settings to the end, so the settings in force are the file's.
Result<Applied> apply(Daemon& daemon, config::Config next);

// Checks the clips folder of `settings` with the platform. A configured folder that can never
// be used is cleared from `settings`; the answer is the warning for the user, if any.
std::optional<std::string> check_clips_dir(const media::Platform& platform,
                                           config::Config& settings);

}  // namespace nurvo::service::settings
