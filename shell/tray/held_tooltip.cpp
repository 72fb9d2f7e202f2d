/*
 * Keeps at most one failure, with its state word and end time, under a mutex; a new hold replaces
 * the old one.
 */
#include "shell/tray/held_tooltip.h"

namespace nurvo::tray {

void HeldTooltip::hold(std::string text, std::string_view state, std::uint64_t now_us) {
    // Ten seconds is 10,000,000 µs, so a hold made at 5,000,000 lasts until 15,000,000.
    const auto hold_us =
        static_cast<std::uint64_t>(std::chrono::microseconds(failure_hold).count());
    const std::lock_guard lock(mutex_);
    held_ = Held{std::move(text), std::string(state), now_us + hold_us};
}

void HeldTooltip::release() {
    const std::lock_guard lock(mutex_);
    held_.reset();
}

std::string HeldTooltip::shown(std::string refreshed, std::string_view state,
                               std::uint64_t now_us) {
    const std::lock_guard lock(mutex_);
    if (held_ && (held_->state != state || now_us >= held_->until_us)) {
        held_.reset();
    }
    return held_ ? held_->text : std::move(refreshed);
}

}  // namespace nurvo::tray
