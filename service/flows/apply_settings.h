#pragma once
// Settings apply, joining every room the settings shape: new settings validated, saved, put in
// force, and each changed part of the running service brought in line with them.

#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/support/result.h"
#include "media/platform.h"
#include "service/capture/recorder.h"
#include "service/events.h"
#include "service/games/games.h"
#include "service/hotkeys/hotkeys.h"
#include "service/library/clip_library.h"
#include "service/settings/in_force.h"
#include "service/settings/settings.h"

namespace nurvo::service::flows {

// What a settings apply joins.
struct SettingsRooms {
    const media::Platform& platform;
    settings::InForce& settings;
    library::ClipLibrary& library;
    capture::Recorder& recorder;
    hotkeys::Hotkeys& hotkeys;
    games::Games& games;
    // The start-at-login command (none: start-at-login is never read nor written).
    const std::optional<std::string>& autostart_command;
    Subscribers& subscribers;  // told of the change
};

// Validates `next`, saves it to the settings file, puts it in force and then changes what
// differs from the settings it replaces: the ring's limits (trimmed at once), hotkeys,
// start-at-login, the game table, capture (restarted, stopped or given new volumes) and the
// buffer mode; then announces the change. A failed save changes nothing. Applies run one at a
// time from reading the old settings to the end, so the settings in force are the file's.
Result<settings::Applied> apply_settings(const SettingsRooms& rooms, config::Config next);

}  // namespace nurvo::service::flows
