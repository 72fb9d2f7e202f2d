/*
 * Checks NoticeAnimation's frames against hand-computed positions and opacities: the hidden first
 * frame, the ease-out entry from the start to 240 ms that ends in a hold, and the ease-in exit
 * over 200 ms after hold_over. Each tick takes an absolute time in ms, so the tests drive it with
 * plain numbers and no clock.
 */
#include "media/overlay/animation.h"

#include <gtest/gtest.h>

namespace nurvo::overlay {
namespace {

// The card of a top-center notice at s = 1: resting at (792, 4), sliding 58 px from above.
NoticeAnimation top_center(double start) {
    return NoticeAnimation(792, 4, 58.0F, -1.0F, start);
}

TEST(NoticeAnimation, FirstFrameIsInvisibleAtTheFullSlide) {
    // A top-center card starts above its rest, 4 − 58 = −54. A bottom card starts below it, 940 +
    // 58 = 998.
    EXPECT_EQ(top_center(0).first_frame(), (NoticeFrame{792, -54, 0}));
    EXPECT_EQ(NoticeAnimation(1580, 940, 58.0F, 1.0F, 0).first_frame(),
              (NoticeFrame{1580, 998, 0}));
}

TEST(NoticeAnimation, EntersEasingOutThenHolds) {
    NoticeAnimation a = top_center(100.0);
    struct Step {
        double t;
        NoticeFrame frame;
        TickOutcome outcome;
    };
    // e = 1 − (1 − t/240)³; y = 4 − round((1 − e)·58); alpha = round(e·255).
    for (const Step& s : {
             // At t = 15: t/240 = 0.0625 and e ≈ 0.176, so y = 4 − round(47.8) = −44 and alpha =
             // round(44.9) = 45.
             Step{15, {792, -44, 45}, TickOutcome::keep_ticking},
             Step{60, {792, -20, 147}, TickOutcome::keep_ticking},
             Step{120, {792, -3, 223}, TickOutcome::keep_ticking},
             Step{225, {792, 4, 255}, TickOutcome::keep_ticking},
             Step{240, {792, 4, 255}, TickOutcome::start_hold},
         }) {
        const TickResult r = a.tick(100.0 + s.t);
        ASSERT_TRUE(r.frame) << s.t;
        EXPECT_EQ(*r.frame, s.frame) << s.t;
        EXPECT_EQ(r.outcome, s.outcome) << s.t;
    }
    EXPECT_EQ(a.phase(), NoticePhase::holding);
    // While holding, a tick produces no frame; only hold_over ends the hold.
    EXPECT_FALSE(a.tick(500.0).frame);
}

TEST(NoticeAnimation, LeavesEasingInAndFinishes) {
    NoticeAnimation a(1580, 940, 58.0F, 1.0F, 0.0);
    ASSERT_EQ(a.tick(240.0).outcome, TickOutcome::start_hold);
    a.hold_over(3240.0);
    struct Step {
        double t;
        NoticeFrame frame;
        TickOutcome outcome;
    };
    // p = t/200; y = 940 + round(p²·58); alpha = round((1 − p)·255).
    for (const Step& s : {
             // The step at t = 100 shows how halves round: p = 0.5 gives p²·58 = 14.5, which
             // becomes 15, and (1 − p)·255 = 127.5, which becomes 128, so halves round away from
             // zero.
             Step{15, {1580, 940, 236}, TickOutcome::keep_ticking},
             Step{100, {1580, 955, 128}, TickOutcome::keep_ticking},
             Step{195, {1580, 995, 6}, TickOutcome::keep_ticking},
             Step{210, {1580, 998, 0}, TickOutcome::finished},
         }) {
        // Past 200 ms the frame rests at the full slide, 998 with alpha 0, and the tick reports
        // finished.
        const TickResult r = a.tick(3240.0 + s.t);
        ASSERT_TRUE(r.frame) << s.t;
        EXPECT_EQ(*r.frame, s.frame) << s.t;
        EXPECT_EQ(r.outcome, s.outcome) << s.t;
    }
}

}  // namespace
}  // namespace nurvo::overlay
