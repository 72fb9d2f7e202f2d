#pragma once
// The web view's memory-usage target: low while the window is minimized, or while it is in the
// background and the service has detected a game, so the game keeps the memory. The level last
// asked for belongs to the process; the web view is told only when it changes.

#include <atomic>
#include <functional>
#include <optional>

#include "core/support/result.h"

namespace nurvo::window {

enum class WindowEventKind : unsigned char { resized, focused, destroyed, other };

// What the decision asks of the window and the service.
struct MemoryQueries {
    std::function<Result<bool>()> is_minimized;
    std::function<Result<bool>()> is_focused;
    // Whether the service's status names a detected game; none when no service runs.
    std::function<std::optional<bool>()> game_detected;
};

// The process's last requested level (false: normal, the start).
std::atomic<bool>& process_memory_level() noexcept;

// On Resized and Focused events: decides the level, swaps it into `last` and, when it changed,
// calls `request(low)`. Other events change nothing.
void track_memory_target(WindowEventKind event, const MemoryQueries& queries,
                         std::atomic<bool>& last, const std::function<void(bool low)>& request);

}  // namespace nurvo::window
