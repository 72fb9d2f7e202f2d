/*
 * Checks MomentMarkers: the spacing rule in both directions, the horizon boundary, the cap of 500
 * dropping the oldest, and in_range_ms's offsets, ordering, truncation and inclusive bounds.
 */
#include "core/ring/moment_markers.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace nurvo::ring {
namespace {

constexpr std::int64_t hours_12_us = 43'200'000'000;

TEST(MomentMarkers, AddSpacingAndHorizon) {
    struct Step {
        std::int64_t time_us;
        bool added;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::int64_t> kept;
    };
    // In the horizon case, 10 is hours_12_us + 999,991 older than the last marker and 1,000,000 is
    // hours_12_us + 1 older, so both go, while 5,000,000 stays. In the extreme case, the minimum
    // is far beyond the horizon before the maximum, so only the maximum stays. The spacing case
    // adds 400,000 although it lies within 500,000 of 0, because only 2,000,000 is compared.
    const Case cases[] = {
        {"499,999 µs after the last is ignored", {{0, true}, {499'999, false}}, {0}},
        {"500,000 µs after the last is added", {{0, true}, {500'000, true}}, {0, 500'000}},
        {"499,999 µs before the last is ignored",
         {{1'000'000, true}, {500'001, false}},
         {1'000'000}},
        {"500,000 µs before the last is added",
         {{1'000'000, true}, {500'000, true}},
         {1'000'000, 500'000}},
        {"spacing is measured from the last marker only",
         {{0, true}, {2'000'000, true}, {400'000, true}},
         {0, 2'000'000, 400'000}},
        {"exactly 12 h older stays", {{0, true}, {hours_12_us, true}}, {0, hours_12_us}},
        {"12 h + 1 µs older is removed", {{0, true}, {hours_12_us + 1, true}}, {hours_12_us + 1}},
        {"the horizon removes every old marker, keeping the order of the rest",
         {{10, true}, {5'000'000, true}, {1'000'000, true}, {hours_12_us + 1'000'001, true}},
         {5'000'000, hours_12_us + 1'000'001}},
        {"extreme times do not overflow",
         {{std::numeric_limits<std::int64_t>::min(), true},
          {std::numeric_limits<std::int64_t>::max(), true}},
         {std::numeric_limits<std::int64_t>::max()}},
    };
    for (const Case& c : cases) {
        MomentMarkers markers;
        for (const Step& step : c.steps) {
            EXPECT_EQ(markers.add(step.time_us), step.added) << c.name << " at " << step.time_us;
        }
        const std::vector<std::int64_t> kept(markers.markers_us().begin(),
                                             markers.markers_us().end());
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(MomentMarkers, TheFiveHundredAndFirstRemovesTheOldest) {
    MomentMarkers markers;
    // Markers 500,000 µs apart, so each meets the spacing rule exactly.
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(markers.add(i * 500'000LL));
    }
    EXPECT_EQ(markers.size(), 500u);
    EXPECT_EQ(markers.markers_us().front(), 0);
    // The 501st marker lifts the count to 501, so the marker at 0 is removed.
    ASSERT_TRUE(markers.add(500 * 500'000LL));
    EXPECT_EQ(markers.size(), 500u);
    EXPECT_EQ(markers.markers_us().front(), 500'000);
    EXPECT_EQ(markers.markers_us().back(), 250'000'000);
}

TEST(MomentMarkers, InRangeMs) {
    struct Case {
        const char* name;
        std::int64_t start_us;
        std::int64_t end_us;
        std::vector<std::int64_t> expected_ms;
    };
    MomentMarkers markers;
    // Insertion order is not time order.
    for (const std::int64_t t : {5'000'000LL, 1'000'000LL, 2'001'999LL, 9'000'000LL}) {
        ASSERT_TRUE(markers.add(t));
    }
    // 2,001,999 from start 1,000,000 is 1,001,999 µs, which gives 1001 ms. From start 2,001,000 it
    // is 999 µs, which gives 0. From start −1,000,000, the marker at 1,000,000 is 2000 ms away.
    const Case cases[] = {
        {"a marker exactly at the start is 0", 1'000'000, 3'000'000, {0, 1001}},
        {"a marker exactly at the end is included", 2'000'000, 5'000'000, {1, 3000}},
        {"sorted ascending", 0, 10'000'000, {1000, 2001, 5000, 9000}},
        {"milliseconds truncate", 2'001'000, 2'002'000, {0}},
        {"nothing in range", 5'000'001, 8'999'999, {}},
        {"negative start", -1'000'000, 1'000'000, {2000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markers.in_range_ms(c.start_us, c.end_us), c.expected_ms) << c.name;
    }
}

}  // namespace
}  // namespace nurvo::ring
