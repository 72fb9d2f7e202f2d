/*
 * Moves the card window's position and opacity through the entering, holding and leaving phases.
 * tick turns the time elapsed in the current phase into a frame and moves from entering to holding
 * on its own. Leaving starts only when the owner calls hold_over after the hold. Offsets are
 * measured from the resting place along direction, and every frame is rounded to whole pixels with
 * saturation.
 */
#include "media/overlay/animation.h"

#include <algorithm>

#include "media/overlay/geometry.h"

namespace nurvo::overlay {

NoticeAnimation::NoticeAnimation(std::int32_t rest_x, std::int32_t rest_y, float slide,
                                 float direction, double start_ms) noexcept
    : phase_start_ms_(start_ms),
      rest_x_(rest_x),
      rest_y_(rest_y),
      slide_(slide),
      direction_(direction) {}

NoticeFrame NoticeAnimation::first_frame() const noexcept {
    // The offset is truncated, not rounded: with slide 87.0 and direction −1 the window starts at
    // rest_y − 87. Alpha 0 keeps this frame invisible.
    const std::int64_t y = static_cast<std::int64_t>(rest_y_) + trunc_i32(slide_ * direction_);
    return NoticeFrame{rest_x_, round_i32(static_cast<double>(y)), 0};
}

NoticeFrame NoticeAnimation::at_offset(float offset, float alpha) const noexcept {
    // The offset is added in 64 bits, so a resting place near the i32 limits saturates instead of
    // wrapping.
    const std::int64_t y = static_cast<std::int64_t>(rest_y_) + round_i32(offset);
    // An alpha of 0.5 gives 127.5, which rounds away from zero to 128.
    const auto opacity = round_i32(std::clamp(alpha, 0.0F, 1.0F) * 255.0F);
    return NoticeFrame{rest_x_, round_i32(static_cast<double>(y)),
                       static_cast<std::uint8_t>(opacity)};
}

TickResult NoticeAnimation::tick(double now_ms) noexcept {
    const auto t = static_cast<float>(now_ms - phase_start_ms_);
    switch (phase_) {
        case NoticePhase::entering: {
            const float p = std::min(t / enter_ms, 1.0F);
            const float rest = 1.0F - p;
            // Ease-out cubic. At t = 120 ms, p = 0.5 and e = 0.875, so the card is 12.5% of slide
            // from rest with opacity 223.
            const float e = 1.0F - rest * rest * rest;
            TickResult result{at_offset((1.0F - e) * slide_ * direction_, e),
                              TickOutcome::keep_ticking};
            // The last entering tick already has p = 1, so it lands exactly at rest and fully
            // opaque. Holding then measures its time from now_ms.
            if (!(t < enter_ms)) {
                phase_ = NoticePhase::holding;
                phase_start_ms_ = now_ms;
                result.outcome = TickOutcome::start_hold;
            }
            return result;
        }
        case NoticePhase::leaving: {
            const float p = std::min(t / leave_ms, 1.0F);
            // Ease-in square. At t = 100 ms, p = 0.5, so the card has gone a quarter of slide back
            // and is half transparent.
            TickResult result{at_offset(p * p * slide_ * direction_, 1.0F - p),
                              TickOutcome::keep_ticking};
            if (!(t < leave_ms)) {
                result.outcome = TickOutcome::finished;
            }
            return result;
        }
        case NoticePhase::holding:
            break;
    }
    // While holding, tick gives no frame and keep_ticking. The timer is expected to be stopped at
    // this point.
    return {};
}

// This starts leaving from any phase, and the leaving time is measured from now_ms.
void NoticeAnimation::hold_over(double now_ms) noexcept {
    phase_ = NoticePhase::leaving;
    phase_start_ms_ = now_ms;
}

}  // namespace nurvo::overlay
