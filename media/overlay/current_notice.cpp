/*
 * Keeps the id of the newest card in one process-wide atomic, where 0 means none. take_over swaps
 * in a new id, and release clears the id only while it still matches.
 */
#include "media/overlay/current_notice.h"

#include <atomic>

namespace nurvo::overlay::current_notice {
namespace {

std::atomic<std::uint64_t>& cell() noexcept {
    static std::atomic<std::uint64_t> window{0};  // 0: none
    return window;
}

}  // namespace

std::optional<std::uint64_t> take_over(std::uint64_t window) noexcept {
    // A single exchange means that two cards taking over at the same time each get a different
    // older id.
    const std::uint64_t older = cell().exchange(window);
    if (older == 0 || older == window) {
        return std::nullopt;
    }
    return older;
}

void release(std::uint64_t window) noexcept {
    std::uint64_t expected = window;
    // If a newer card has already taken over, the comparison fails and the cell keeps the newer
    // id.
    cell().compare_exchange_strong(expected, 0);
}

std::optional<std::uint64_t> get() noexcept {
    const std::uint64_t window = cell().load();
    return window == 0 ? std::nullopt : std::optional<std::uint64_t>(window);
}

}  // namespace nurvo::overlay::current_notice
