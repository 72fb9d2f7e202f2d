#include "shell/window/memory_target.h"

namespace nurvo::window {

std::atomic<bool>& process_memory_level() noexcept {
    static std::atomic<bool> level{false};
    return level;
}

void track_memory_target(WindowEventKind event, const MemoryQueries& queries,
                         std::atomic<bool>& last, const std::function<void(bool low)>& request) {
    if (event != WindowEventKind::resized && event != WindowEventKind::focused) {
        return;
    }
    const Result<bool> minimized = queries.is_minimized();
    bool low = minimized && *minimized;
    // The service is asked only for a window in the background.
    if (const Result<bool> focused = queries.is_focused(); focused && !*focused) {
        if (const std::optional<bool> game = queries.game_detected(); game && *game) {
            low = true;
        }
    }
    if (last.exchange(low) != low) {
        request(low);
    }
}

}  // namespace nurvo::window
