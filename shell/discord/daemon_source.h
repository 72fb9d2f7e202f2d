#pragma once
// The presence loop's view of the running recording service.

#include <cstdint>
#include <functional>
#include <memory>

#include "service/daemon.h"
#include "shell/discord/presence_loop.h"

namespace nurvo::discord {

// Reads each value of the Daemon under its own lock and copies it out. `window_process` tells
// the process that owns a window (GetWindowThreadProcessId on Windows); 0 when it cannot.
class DaemonPresenceSource final : public PresenceSource {
  public:
    DaemonPresenceSource(std::shared_ptr<service::Daemon> daemon,
                         std::function<std::uint32_t(std::int64_t)> window_process)
        : daemon_(std::move(daemon)), window_process_(std::move(window_process)) {}

    bool stop_requested() override;
    bool presence_enabled() override;
    bool capture_running() override;
    std::optional<SeenGame> detected_game() override;
    std::optional<std::string> icon_for(std::string_view game_name) override;
    std::uint32_t window_process(std::int64_t window) override;

  private:
    std::shared_ptr<service::Daemon> daemon_;
    std::function<std::uint32_t(std::int64_t)> window_process_;
};

}  // namespace nurvo::discord
