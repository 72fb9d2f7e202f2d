/*
 * Answers the presence loop's questions about the running service through daemon_. The detection
 * and game-table locks are held only for the length of one read. Names and window handles leave as
 * copies, so the loop never keeps a lock between calls.
 */
#include "shell/discord/daemon_source.h"

namespace nurvo::discord {

bool DaemonPresenceSource::stop_requested() {
    return daemon_->stopping();
}

bool DaemonPresenceSource::presence_enabled() {
    return daemon_->settings().discord.presence;
}

bool DaemonPresenceSource::capture_running() {
    return daemon_->recorder().capturing();
}

std::optional<SeenGame> DaemonPresenceSource::detected_game() {
    auto detection = daemon_->detection.lock();
    if (!detection->current) {
        return std::nullopt;
    }
    return SeenGame{detection->current->name, detection->current->hwnd};
}

std::optional<std::string> DaemonPresenceSource::icon_for(std::string_view game_name) {
    auto table = daemon_->game_table.lock();
    for (const auto& entry : table->icons) {
        if (entry.game == game_name) {
            // An entry whose icon is empty counts as having no icon. The search stops at the first
            // exactly matching entry, so a later duplicate is never consulted.
            return entry.icon.empty() ? std::nullopt : std::optional<std::string>(entry.icon);
        }
    }
    return std::nullopt;
}

std::uint32_t DaemonPresenceSource::window_process(std::int64_t window) {
    // Without a lookup function every window maps to 0, which the loop treats as an unknown
    // process.
    return window_process_ ? window_process_(window) : 0;
}

}  // namespace nurvo::discord
