#pragma once
// The animation's timers as a loop, for windows that have no timer messages of their own
// (X11, the tests): a 15 ms tick while the card moves and one 3 s wait while it holds.

#include "media/overlay/animation.h"
#include "media/overlay/notice_desktop.h"

namespace nurvo::overlay {

class AnimatedSurface {
  public:
    virtual ~AnimatedSurface() = default;
    // Moves the window and sets its opacity.
    virtual void apply(const NoticeFrame& frame) = 0;
    // Waits until the clock reaches `deadline_ms`; false when a close request came first.
    virtual bool wait_until(double deadline_ms) = 0;

  protected:
    AnimatedSurface() = default;
    AnimatedSurface(const AnimatedSurface&) = default;
    AnimatedSurface& operator=(const AnimatedSurface&) = default;
};

// Runs `animation` from its start to its end, or until a close request.
void run_timed_animation(AnimatedSurface& surface, NoticeAnimation& animation, NoticeClock& clock);

}  // namespace nurvo::overlay
