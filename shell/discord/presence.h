#pragma once
// The presence client's state machine: what should be shown (computed every step by the loop)
// against what was shown, one connection kept between steps, refreshes, retries and clearing.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "shell/discord/byte_stream.h"
#include "shell/discord/connection.h"
#include "shell/discord/timing.h"

namespace nurvo::discord {

inline constexpr std::string_view log_target = "Nurvo::discord";

// What should be shown now.
struct PresenceTarget {
    std::string game_name;
    std::optional<std::string> icon_key;
    bool process_id_known = false;
    std::uint32_t process_id = 0;
};

struct CurrentGame {
    std::string name;
    std::optional<std::string> icon_key;
    bool process_id_known = false;
    std::uint32_t process_id = 0;
    std::uint64_t start_unix_seconds = 0;
    bool late = false;  // first seen 15 s or more after the presence thread started
};

struct SentActivity {
    std::uint64_t start_unix_seconds = 0;
    std::uint32_t process_id = 0;
    std::string name;
    std::optional<std::string> icon_key;
    MonotonicTime sent_at{};

    bool shows_the_same(const SentActivity& other) const {
        return start_unix_seconds == other.start_unix_seconds && process_id == other.process_id &&
               name == other.name && icon_key == other.icon_key;
    }
};

// What the client needs besides its state: fixed for the thread's life.
struct PresenceSetup {
    std::string application_id;
    std::string download_page;
    PipeOpener* opener = nullptr;
    const Timing* timing = nullptr;
};

struct PresenceState {
    PresenceState(std::uint32_t own_pid, MonotonicTime started) noexcept
        : own_process_id(own_pid), started_at(started) {}

    std::uint32_t own_process_id = 0;
    MonotonicTime started_at{};
    // Game processes on whose behalf an activity was once accepted; it only grows.
    std::set<std::uint32_t> announced_process_ids;
    std::optional<CurrentGame> game;
    std::optional<SentActivity> last_sent;
    std::unique_ptr<DiscordConnection> connection;
    std::optional<MonotonicTime> retry_after;
    bool failing = false;  // the last attempt failed
};

// Shows, refreshes or clears the activity for `target` at `now`. Failures are logged and
// remembered in the state; nothing is returned.
void update_presence(const PresenceSetup& setup, PresenceState& state,
                     const std::optional<PresenceTarget>& target, MonotonicTime now);

}  // namespace nurvo::discord
