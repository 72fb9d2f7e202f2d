#include "shell/discord/daemon_source.h"

namespace nurvo::discord {

bool DaemonPresenceSource::stop_requested() {
    return service_.stop_requested();
}

bool DaemonPresenceSource::presence_enabled() {
    return service_.presence_enabled();
}

bool DaemonPresenceSource::capture_running() {
    return service_.capture_running();
}

std::optional<SeenGame> DaemonPresenceSource::detected_game() {
    const std::optional<records::DetectedGame> current = games_->current();
    if (!current) {
        return std::nullopt;
    }
    return SeenGame{current->name, current->hwnd};
}

std::optional<std::string> DaemonPresenceSource::icon_for(std::string_view game_name) {
    return games_->icon_for(game_name);
}

std::uint32_t DaemonPresenceSource::window_process(std::int64_t window) {
    return window_process_ ? window_process_(window) : 0;
}

}  // namespace nurvo::discord
