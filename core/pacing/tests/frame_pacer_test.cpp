/*
 * Checks FramePacer against tables of frame times, each giving whether the frame is accepted and
 * the due point after it. Also checks the empty starting state and the clamping of a zero
 * interval.
 */
#include "core/pacing/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace nurvo::pacing {
namespace {

// One sixtieth of a second in 100-ns units, rounded down; the tolerance is half of it, rounded
// down.
constexpr std::int64_t interval_60 = 166'666;  // 60 fps in 100-ns units
constexpr std::int64_t tolerance_60 = 83'333;

TEST(FramePacer, AcceptsOnTheGrid) {
    struct Frame {
        std::int64_t t;
        bool accepted;
        std::int64_t due_after;
    };
    struct Case {
        const char* name;
        std::int64_t interval;
        std::int64_t tolerance;
        std::vector<Frame> frames;
    };
    // Late case: t = 599,997 against base 166,666 gives (433,331 + 83,333) / 166,666 = 3, so due =
    // 166,666 × 5. Third-of-interval cases: 416,665 − 400,000 = 16,665 is below 55,555, so that
    // frame is dropped; 455,555 − 400,000 is exactly 55,555, so that one is kept.
    const Case cases[] = {
        {"frames on the grid",
         interval_60,
         tolerance_60,
         {{0, true, 166'666}, {166'666, true, 333'332}, {333'332, true, 499'998}}},
        {"the first frame defines the grid",
         interval_60,
         tolerance_60,
         {{1000, true, 167'666}, {167'000, true, 334'332}}},
        {"too early is dropped; up to the tolerance early counts for the grid point",
         interval_60,
         tolerance_60,
         {{0, true, 166'666}, {80'000, false, 166'666}, {100'000, true, 333'332}}},
        {"exactly at due minus tolerance is accepted",
         interval_60,
         tolerance_60,
         {{0, true, 166'666}, {83'333, true, 333'332}}},
        {"2.6 intervals late counts for the grid point 3 intervals later",
         interval_60,
         tolerance_60,
         {{0, true, 166'666}, {166'666 + 433'331, true, 166'666 * 5}}},
        {"after a late frame, a frame under a third of an interval later is dropped",
         interval_60,
         tolerance_60,
         {{0, true, 166'666}, {400'000, true, 499'998}, {416'665, false, 499'998}}},
        {"exactly a third of an interval later is no longer dropped by that rule",
         interval_60,
         tolerance_60,
         {{0, true, 166'666}, {400'000, true, 499'998}, {455'555, true, 666'664}}},
        {"the nearest grid point rounds towards minus infinity",
         100,
         100,
         {{0, true, 100}, {40, true, 100}, {80, true, 200}}},
        {"negative times", 100, 50, {{-1000, true, -900}, {-960, false, -900}, {-950, true, -800}}},
    };
    for (const Case& c : cases) {
        FramePacer pacer(c.interval, c.tolerance);
        std::uint64_t accepted = 0;
        for (const Frame& frame : c.frames) {
            // The case name and time go into the failure message, so a failure shows which frame
            // of which case went wrong.
            EXPECT_EQ(pacer.accept(frame.t), frame.accepted) << c.name << " at " << frame.t;
            EXPECT_EQ(pacer.due(), frame.due_after) << c.name << " at " << frame.t;
            accepted += frame.accepted ? 1 : 0;
        }
        EXPECT_EQ(pacer.offered(), c.frames.size()) << c.name;
        EXPECT_EQ(pacer.accepted(), accepted) << c.name;
        // first_seen holds the first frame offered, which is also the first one accepted.
        EXPECT_EQ(pacer.first_seen(), c.frames.front().t) << c.name;
    }
}

TEST(FramePacer, StartsEmptyAndRecordsTheLastAcceptedFrame) {
    FramePacer pacer(interval_60, tolerance_60);
    EXPECT_FALSE(pacer.due().has_value());
    EXPECT_FALSE(pacer.last_accepted().has_value());
    EXPECT_FALSE(pacer.first_seen().has_value());
    EXPECT_EQ(pacer.offered(), 0u);
    pacer.accept(500);
    // Due becomes 167,166 after the frame at 500, and 600 is more than 83,333 before that, so it
    // is dropped.
    pacer.accept(600);  // dropped
    EXPECT_EQ(pacer.last_accepted(), 500);
    EXPECT_EQ(pacer.first_seen(), 500);
}

// With interval 1 and tolerance 0, a second frame at 0 falls before due 1 and is dropped. The
// frame at 1 is on its own grid point, so due becomes 2.
TEST(FramePacer, AZeroIntervalCountsAsOne) {
    FramePacer pacer(0, 0);
    EXPECT_EQ(pacer.interval(), 1);
    EXPECT_TRUE(pacer.accept(0));
    EXPECT_FALSE(pacer.accept(0));
    EXPECT_TRUE(pacer.accept(1));
    EXPECT_EQ(pacer.due(), 2);
}

}  // namespace
}  // namespace nurvo::pacing
