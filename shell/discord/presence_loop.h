#pragma once
// The body of the thread "nurvo-discord": every 5 s it reads from the recording service what
// should be shown and hands it to the presence client, until the service's stop flag is up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/discord/presence.h"

namespace nurvo::discord {

// The game detection has chosen, as far as presence cares.
struct SeenGame {
    std::string name;
    std::optional<std::int64_t> window;  // the game's window handle, when it has one
};

// What the loop reads from the recording service. Each call reads one value under that
// value's own lock and copies it out.
class PresenceSource {
  public:
    virtual ~PresenceSource() = default;

    virtual bool stop_requested() = 0;
    // The settings' discord.presence.
    virtual bool presence_enabled() = 0;
    // A capture pipeline runs.
    virtual bool capture_running() = 0;
    virtual std::optional<SeenGame> detected_game() = 0;
    // The icon key of the first games-table entry named exactly `game_name`.
    virtual std::optional<std::string> icon_for(std::string_view game_name) = 0;
    // The process that owns `window`; 0 when it cannot be told.
    virtual std::uint32_t window_process(std::int64_t window) = 0;
};

// Nothing unless presence is on, a capture runs and a game is detected.
std::optional<PresenceTarget> presence_target(PresenceSource& source);

// Runs until the source's stop flag is set, then closes the connection (no clearing is sent).
void presence_loop(PresenceSource& source, const PresenceSetup& setup,
                   std::uint32_t own_process_id);

}  // namespace nurvo::discord
