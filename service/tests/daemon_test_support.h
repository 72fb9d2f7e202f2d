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

// The host of a process without a window (the tests, the test instance): no window, no sign-in,
// and a shutdown request stops the service.
class WindowlessHost final : public Host {
  public:
    Result<void> show_window() override { return fail("no window in this process"); }
    Result<void> open_url(const std::string&) override {
        return fail("no account sign-in in this process");
    }
    void shut_down() override {
        if (const std::shared_ptr<Daemon> held = daemon.lock()) {
            held->request_stop();
        }
    }

    std::weak_ptr<Daemon> daemon;
};

// A Daemon as daemon::start builds it, without threads or a pipe; without a host in `options`,
// a WindowlessHost.
inline std::shared_ptr<Daemon> make_daemon(
    std::shared_ptr<FakePlatform> platform, config::Config settings = {},
    ServiceOptions options = {}, Environment environment = {},
    channel::Sender<nurvo::hotkeys::HotkeyAction> hotkeys = {}) {
    nurvo::games::GameDbFile db = nurvo::games::carried_db();
    nurvo::games::GameTable table =
        nurvo::games::build_table(db, settings.games.custom, settings.games.disabled);
    const auto data_dir = platform->data_dir();
    std::shared_ptr<WindowlessHost> windowless;
    if (!options.host) {
        windowless = std::make_shared<WindowlessHost>();
        options.host = windowless;
    }
    auto daemon = std::make_shared<Daemon>(DaemonSetup{
        std::move(platform), std::move(options), data_dir / "config.toml", std::move(settings),
        std::move(db), std::move(table), std::move(environment), std::move(hotkeys)});
    if (windowless) {
        windowless->daemon = daemon;
    }
    return daemon;
}

// The Daemon's library, keeping the Daemon alive as long as it is held; null without one.
inline std::shared_ptr<library::ClipLibrary> shared_library(const std::shared_ptr<Daemon>& daemon) {
    return daemon ? std::shared_ptr<library::ClipLibrary>(daemon, &daemon->library()) : nullptr;
}

// The Daemon's games, keeping the Daemon alive as long as they are held; null without one.
inline std::shared_ptr<games::Games> shared_games(const std::shared_ptr<Daemon>& daemon) {
    return daemon ? std::shared_ptr<games::Games>(daemon, &daemon->games()) : nullptr;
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
