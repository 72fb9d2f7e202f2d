#pragma once
// The presence loop's view of the running recording service.

#include <cstdint>
#include <functional>
#include <memory>

#include "service/games/games.h"
#include "shell/discord/presence_loop.h"

namespace nurvo::discord {

// What presence reads of the service besides its games (service_readings.h gives the running
// service's).
struct ServiceReadings {
    std::function<bool()> stop_requested;
    std::function<bool()> presence_enabled;  // the settings' discord.presence
    std::function<bool()> capture_running;   // a capture pipeline runs
};

// Reads the detected game and the icons from the service's games, and the rest through
// `service`, each value under its own lock and copied out. `window_process` tells the process
// that owns a window (GetWindowThreadProcessId on Windows); 0 when it cannot.
class DaemonPresenceSource final : public PresenceSource {
  public:
    DaemonPresenceSource(std::shared_ptr<service::games::Games> games, ServiceReadings service,
                         std::function<std::uint32_t(std::int64_t)> window_process)
        : games_(std::move(games)),
          service_(std::move(service)),
          window_process_(std::move(window_process)) {}

    bool stop_requested() override;
    bool presence_enabled() override;
    bool capture_running() override;
    std::optional<SeenGame> detected_game() override;
    std::optional<std::string> icon_for(std::string_view game_name) override;
    std::uint32_t window_process(std::int64_t window) override;

  private:
    std::shared_ptr<service::games::Games> games_;
    ServiceReadings service_;
    std::function<std::uint32_t(std::int64_t)> window_process_;
};

}  // namespace nurvo::discord
