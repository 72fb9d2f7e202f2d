#pragma once
// Shared by the service's tests: a fake platform over a temporary data folder, a Daemon built
// directly from it, and the captured log lines.

#include <memory>
#include <string>
#include <vector>

#include "core/games/carried_list.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "media/testing/fake_platform.h"
#include "service/daemon.h"

namespace nurvo::service::testing {

using media::testing::FakePlatform;
using media::testing::PlatformScript;

inline std::shared_ptr<FakePlatform> fake_platform(const nurvo::testing::TempDir& data,
                                                   PlatformScript script = {}) {
    script.data_dir = data.path();
    script.default_clips_dir = data / "Videos";
    return std::make_shared<FakePlatform>(std::move(script));
}

// A Daemon as daemon::start builds it, without threads or a pipe.
inline std::shared_ptr<Daemon> make_daemon(
    std::shared_ptr<FakePlatform> platform, config::Config settings = {},
    ServiceOptions options = {}, Environment environment = {},
    channel::Sender<nurvo::hotkeys::HotkeyAction> hotkeys = {}) {
    nurvo::games::GameDbFile db = nurvo::games::carried_db();
    nurvo::games::GameTable table =
        nurvo::games::build_table(db, settings.games.custom, settings.games.disabled);
    const capture::RingLimits limits = capture::ring_limits(settings);
    const auto data_dir = platform->data_dir();
    return std::make_shared<Daemon>(DaemonSetup{
        std::move(platform), std::move(options), data_dir / "config.toml", std::move(settings),
        std::move(db), std::move(table), limits, std::move(environment), std::move(hotkeys)});
}

// "TARGET LEVEL message" of every captured record whose target starts with "davive::".
inline std::vector<std::string> service_lines(const nurvo::testing::CapturedLog& log) {
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
        if (record.target.starts_with("davive::")) {
            lines.push_back(record.target + " " + std::string(log::level_name(record.level)) + " " +
                            record.message);
        }
    }
    return lines;
}

}  // namespace nurvo::service::testing
