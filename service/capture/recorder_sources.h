#pragma once
// What the capture room reads of the rest of the service: the platform, the clock, how threads
// and files are made, the settings, the last error, the event subscribers and detection.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/os/writable_file.h"
#include "core/records/detected_game.h"
#include "media/platform.h"
#include "service/clock.h"
#include "service/events.h"
#include "service/guarded.h"
#include "service/threads.h"

namespace nurvo::service::capture {

// What the capture room reads of the rest of the service.
struct RecorderSources {
    std::shared_ptr<const media::Platform> platform;
    std::shared_ptr<Clock> clock;
    ThreadStarter start_thread;
    os::FileCreator create_file;  // of clip and session files
    // The settings in force, read afresh on every use.
    std::function<config::Config()> settings;
    // The service's last error, shared with the pump, and how the room sets it (logged at ERROR,
    // none clears silently).
    std::shared_ptr<Guarded<std::optional<std::string>>> last_error;
    std::function<void(std::optional<std::string>)> set_last_error;
    std::shared_ptr<Subscribers> subscribers;
    // The game detection sees now.
    std::function<std::optional<records::DetectedGame>()> detected_game;
    // The game a new file is named after, within `seconds` of last seeing it.
    std::function<std::optional<std::string>(std::uint64_t seconds)> game_for_naming;
    // One detection pass on the caller's thread (resume_auto).
    std::function<void()> detection_pass;
};

}  // namespace nurvo::service::capture
