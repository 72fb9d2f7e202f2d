#include "media/overlay/timed_animation.h"

#include <algorithm>

namespace nurvo::overlay {

void run_timed_animation(AnimatedSurface& surface, NoticeAnimation& animation, NoticeClock& clock) {
    double next_tick = clock.now_ms() + tick_ms;
    for (;;) {
        if (!surface.wait_until(next_tick)) {
            return;
        }
        const double now = clock.now_ms();
        const TickResult result = animation.tick(now);
        if (result.frame) {
            surface.apply(*result.frame);
        }
        if (result.outcome == TickOutcome::finished) {
            return;
        }
        if (result.outcome == TickOutcome::start_hold) {
            if (!surface.wait_until(now + hold_ms)) {
                return;
            }
            const double over = clock.now_ms();
            animation.hold_over(over);
            next_tick = over + tick_ms;
            continue;
        }
        // A late tick is not made up for: the next one comes a full period after this one.
        next_tick = std::max(next_tick + tick_ms, now);
    }
}

}  // namespace nurvo::overlay
