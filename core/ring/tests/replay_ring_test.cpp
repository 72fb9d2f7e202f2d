/*
 * Checks ReplayRing through its public calls: pushes that open segments at keyframes, drop packets
 * with no segment to join and evict the oldest segment by time window or byte budget, then
 * set_limits, the newest-end and span queries, clear and clone_segments. Most tests run a table of
 * cases on a fresh ring and compare through shape_of, a per-segment summary that describe prints
 * when a comparison fails. A seeded pseudo-random stream checks the ring's invariants after each
 * of 5000 pushes. The packet builders take a presentation time, a duration and a size, in that
 * order, as the byte and end-time expectations show.
 */
#include "core/ring/replay_ring.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/testing/packet_builders.h"

namespace nurvo::ring {
namespace {

using testing::audio;
using testing::keyframe;
using testing::video;

// The largest value stands for no window: no span reaches it, so any eviction in such a case comes
// from the budget.
constexpr std::int64_t no_window = std::numeric_limits<std::int64_t>::max();
// No byte total exceeds this budget, so in cases that use it only the window can evict.
constexpr std::uint64_t no_budget = std::numeric_limits<std::uint64_t>::max();

// A comparable summary of one segment; the defaulted == compares all four fields, so a difference
// in start, packet counts or bytes fails the case.
struct SegmentShape {
    std::int64_t start_us;
    std::size_t video_packets;
    std::size_t audio_packets;
    std::uint64_t bytes;
    bool operator==(const SegmentShape&) const = default;
};

// Keeps the order segments() gives, which the expected tables list oldest first.
std::vector<SegmentShape> shape_of(const ReplayRing& ring) {
    std::vector<SegmentShape> shape;
    for (const RingSegment& segment : ring.segments()) {
        shape.push_back(
            {segment.start_us, segment.video.size(), segment.audio.size(), segment.bytes});
    }
    return shape;
}

std::string describe(const std::vector<SegmentShape>& shape) {
    std::string text;
    for (const SegmentShape& s : shape) {
        // Double braces print literal braces, so a segment reads like {20 v2 a0 10B} followed by a
        // space.
        text += fmt::format("{{{} v{} a{} {}B}} ", s.start_us, s.video_packets, s.audio_packets,
                            s.bytes);
    }
    return text;
}

// One push scenario: the limits, the packets pushed in order, and the segments and counter values
// expected afterwards.
struct PushCase {
    const char* name;
    std::int64_t window_us;
    std::uint64_t budget_bytes;
    std::vector<MediaPacket> packets;
    std::vector<SegmentShape> segments;
    std::uint64_t dropped;
    std::uint64_t evicted;
};

// Worked case: with a 1000 µs window, keyframes at 0 and 1000 and video at 1900 lasting 100 put
// the newest end at 2000; 2000 − 1000 reaches the window, so segment 0 goes and evicted becomes 1,
// while video at 1899 gives a span of 999 and keeps it.
TEST(ReplayRing, PushOpensSegmentsAtKeyframesAndDropsOrEvictsTheRest) {
    // Gap case traced: keyframes at 0, 100, 200 and 5000, each lasting 10, give a newest end of
    // 5010; 5010 − 100 and 5010 − 200 both reach 1000, evicting 0 and then 100, and 5010 − 5000 =
    // 10 stops the trim, so evicted is 2. In the budget cases three 10-byte segments total 30,
    // which a budget of 30 keeps and 29 trims to 20.
    const PushCase cases[] = {
        {"video before the first keyframe is dropped; the keyframe opens the first segment",
         no_window,
         no_budget,
         {video(0, 10, 5), video(10, 10, 5), keyframe(20, 10, 7), video(30, 10, 3)},
         {{20, 2, 0, 10}},
         2,
         0},
        {"audio at a segment's exact start joins it; audio older than every segment is dropped",
         no_window,
         no_budget,
         {keyframe(100, 10, 7), audio(100, 21, 4), audio(99, 21, 4)},
         {{100, 1, 1, 11}},
         1,
         0},
        {"audio with no segment at all is dropped",
         no_window,
         no_budget,
         {audio(0, 21, 4)},
         {},
         1,
         0},
        {"late audio joins the older segment that covers it",
         no_window,
         no_budget,
         {keyframe(0, 10, 7), keyframe(1000, 10, 7), audio(500, 21, 4), audio(1000, 21, 2)},
         {{0, 1, 1, 11}, {1000, 1, 1, 9}},
         0,
         0},
        {"negative times compare as signed",
         no_window,
         no_budget,
         {keyframe(-5000, 10, 7), audio(-4000, 21, 4), audio(-6000, 21, 4)},
         {{-5000, 1, 1, 11}},
         1,
         0},
        {"newest end minus second start equal to the window evicts the oldest",
         1000,
         no_budget,
         {keyframe(0, 100, 1), keyframe(1000, 100, 1), video(1900, 100, 1)},
         {{1000, 2, 0, 2}},
         0,
         1},
        {"one microsecond short of the window keeps the oldest",
         1000,
         no_budget,
         {keyframe(0, 100, 1), keyframe(1000, 100, 1), video(1899, 100, 1)},
         {{0, 1, 0, 1}, {1000, 2, 0, 2}},
         0,
         0},
        {"audio ending later than the video sets the newest end",
         1000,
         no_budget,
         {keyframe(0, 100, 1), keyframe(1000, 100, 1), audio(1979, 21, 1)},
         {{1000, 1, 1, 2}},
         0,
         1},
        {"a total exactly at the budget does not force eviction",
         no_window,
         30,
         {keyframe(0, 1, 10), keyframe(1, 1, 10), keyframe(2, 1, 10)},
         {{0, 1, 0, 10}, {1, 1, 0, 10}, {2, 1, 0, 10}},
         0,
         0},
        {"one byte over the budget evicts the oldest",
         no_window,
         29,
         {keyframe(0, 1, 10), keyframe(1, 1, 10), keyframe(2, 1, 10)},
         {{1, 1, 0, 10}, {2, 1, 0, 10}},
         0,
         1},
        {"a lone segment larger than the budget is kept",
         no_window,
         5,
         {keyframe(0, 10, 10), video(10, 10, 10)},
         {{0, 2, 0, 20}},
         0,
         0},
        {"a lone segment longer than the window is kept",
         100,
         no_budget,
         {keyframe(0, 10, 1), video(500, 10, 1)},
         {{0, 2, 0, 2}},
         0,
         0},
        {"a keyframe after a gap evicts every segment whose successor starts too early",
         1000,
         no_budget,
         {keyframe(0, 10, 1), keyframe(100, 10, 1), keyframe(200, 10, 1), keyframe(5000, 10, 1)},
         {{200, 1, 0, 1}, {5000, 1, 0, 1}},
         0,
         2},
        {"the oldest goes once the segments after it span the window, however recent it is",
         1000,
         no_budget,
         {keyframe(0, 10, 1), video(10, 10, 1), keyframe(500, 10, 1), keyframe(1490, 10, 1),
          keyframe(1500, 10, 1)},
         {{500, 1, 0, 1}, {1490, 1, 0, 1}, {1500, 1, 0, 1}},
         0,
         1},
    };
    for (const PushCase& c : cases) {
        ReplayRing ring(c.window_us, c.budget_bytes);
        // The expected total is summed from the expected shapes, so total_bytes is checked against
        // exactly the segments that should remain.
        std::uint64_t expected_total = 0;
        for (const SegmentShape& s : c.segments) {
            expected_total += s.bytes;
        }
        for (const MediaPacket& packet : c.packets) {
            ring.push(packet);
        }
        // On failure the message names the case and prints the actual segments in describe's form.
        EXPECT_EQ(shape_of(ring), c.segments) << c.name << "\n got " << describe(shape_of(ring));
        EXPECT_EQ(ring.dropped(), c.dropped) << c.name;
        EXPECT_EQ(ring.evicted(), c.evicted) << c.name;
        EXPECT_EQ(ring.total_bytes(), expected_total) << c.name;
    }
}

TEST(ReplayRing, TrimAfterTheOwnerLowersTheLimits) {
    // Each case lowers the limits of the same four-segment ring; starts_left lists the segments
    // expected to survive, oldest first.
    struct Case {
        const char* name;
        std::int64_t window_us;
        std::uint64_t budget_bytes;
        std::vector<std::int64_t> starts_left;
        std::uint64_t evicted;
    };
    // Four segments of 10, 20, 30, 40 bytes starting at 0, 1000, 2000, 3000; newest end 3100.
    const Case cases[] = {
        {"budget lowered until the total fits", no_window, 70, {2000, 3000}, 2},
        {"budget lowered to the exact total of the newest three",
         no_window,
         90,
         {1000, 2000, 3000},
         1},
        {"budget below the newest segment leaves only it", no_window, 1, {3000}, 3},
        {"window lowered", 1100, no_budget, {2000, 3000}, 2},
        {"window one above newest end minus the third start",
         1100 + 1,
         no_budget,
         {1000, 2000, 3000},
         1},
        {"nothing to do", no_window, no_budget, {0, 1000, 2000, 3000}, 0},
    };
    for (const Case& c : cases) {
        // The ring starts without limits, so none of the four pushes evicts and evicted counts
        // only what set_limits removes.
        ReplayRing ring(no_window, no_budget);
        ring.push(keyframe(0, 100, 10));
        ring.push(keyframe(1000, 100, 20));
        ring.push(keyframe(2000, 100, 30));
        ring.push(keyframe(3000, 100, 40));
        // Traced for the window of 1100: 3100 − 1000 and 3100 − 2000 both reach it, removing 0 and
        // 1000, and 3100 − 3000 = 100 stops. For the budget of 70 the total of 100 falls to 90,
        // then to 70, which fits. A budget of 1 still leaves the newest segment, as a lone segment
        // is kept.
        ring.set_limits(c.window_us, c.budget_bytes);
        std::vector<std::int64_t> starts;
        std::uint64_t total = 0;
        for (const RingSegment& segment : ring.segments()) {
            starts.push_back(segment.start_us);
            total += segment.bytes;
        }
        EXPECT_EQ(starts, c.starts_left) << c.name;
        EXPECT_EQ(ring.evicted(), c.evicted) << c.name;
        EXPECT_EQ(ring.total_bytes(), total) << c.name;
    }
}

TEST(ReplayRing, NewestEndAndBufferedSpan) {
    ReplayRing ring(no_window, no_budget);
    // An empty ring reports 0 for both the newest end and the span.
    EXPECT_EQ(ring.newest_end_us(), 0);
    EXPECT_EQ(ring.buffered_span_us(), 0);

    // A segment with no packets ends where it starts.
    RingSegment empty_segment;
    empty_segment.start_us = 4242;
    EXPECT_EQ(segment_end_us(empty_segment), 4242);

    ring.push(keyframe(1000, 10, 1));
    EXPECT_EQ(ring.newest_end_us(), 1010);
    // Frames in decode order: a later-presented frame first, so the last packet is not the end.
    ring.push(video(1040, 10, 1));
    ring.push(video(1020, 10, 1));
    // The end is the latest end among the newest segment's packets, here 1040 + 10 = 1050, not the
    // end of the packet pushed last.
    EXPECT_EQ(ring.newest_end_us(), 1050);
    ring.push(keyframe(2000, 10, 1));
    EXPECT_EQ(ring.newest_end_us(), 2010) << "only the newest segment counts";
    ring.push(audio(1500, 900, 1));  // late audio joins the older segment
    // The late audio ends at 1500 + 900 = 2400, beyond 2010, yet belongs to the segment at 1000,
    // so the newest end does not move.
    EXPECT_EQ(ring.newest_end_us(), 2010);
    ring.push(audio(2000, 21, 1));
    // Audio at 2000 joins the newest segment and ends at 2021, later than that segment's video end
    // of 2010.
    EXPECT_EQ(ring.newest_end_us(), 2021);
    // The span is the newest end minus the oldest segment's start: 2021 − 1000 = 1021.
    EXPECT_EQ(ring.buffered_span_us(), 1021);
}

// A small deterministic generator, the same on every platform.
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t next(std::uint64_t bound) {
        // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same wherever it runs.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the high bits and reduces them to 0 through bound − 1; bound must not be zero.
        return (state >> 33) % bound;
    }
};

TEST(ReplayRing, InvariantsHoldAfterEveryPushOfAMixedStream) {
    // A 40,000 µs window and a 6000-byte budget, small enough that the stream below both drops and
    // evicts.
    ReplayRing ring(40'000, 6'000);
    Lcg random;
    std::int64_t clock_us = 0;
    std::uint64_t placed = 0;
    for (int step = 0; step < 5000; ++step) {
        // The clock moves forward 0 to 2999 µs per step, so keyframes arrive in time order.
        clock_us += static_cast<std::int64_t>(random.next(3000));
        // Jitter from −10000 to 9999 µs puts video and audio before or after the clock, some of it
        // before any segment's start.
        const auto jitter_us = static_cast<std::int64_t>(random.next(20'000)) - 10'000;
        // Durations run from −100 to 4899 µs, so some are negative.
        const auto duration_us = static_cast<std::int64_t>(random.next(5000)) - 100;
        const std::uint64_t size = random.next(400);
        // One draw in six is a keyframe, two are plain video and three are audio with a fourth
        // argument of 0 or 1.
        switch (random.next(6)) {
            case 0:
                ring.push(keyframe(clock_us, duration_us, size));
                break;
            case 1:
            case 2:
                ring.push(video(clock_us + jitter_us, duration_us, size));
                break;
            default:
                ring.push(audio(clock_us + jitter_us, duration_us, size,
                                static_cast<std::uint8_t>(random.next(2))));
                break;
        }
        ++placed;
        // Until a keyframe opens a segment there is nothing to check.
        if (ring.segments().empty()) {
            continue;
        }
        std::uint64_t sum = 0;
        std::uint64_t packets = 0;
        for (const RingSegment& segment : ring.segments()) {
            std::uint64_t segment_sum = 0;
            for (const MediaPacket& packet : segment.video) {
                segment_sum += packet.size_bytes();
            }
            for (const MediaPacket& packet : segment.audio) {
                segment_sum += packet.size_bytes();
                ASSERT_LE(segment.start_us, packet.pts_us);
            }
            // A segment's byte count must match its packets' sizes exactly.
            ASSERT_EQ(segment.bytes, segment_sum);
            // Every segment opens with a keyframe whose time is the segment's start.
            ASSERT_TRUE(segment.video.front().keyframe);
            ASSERT_EQ(segment.video.front().pts_us, segment.start_us);
            sum += segment_sum;
            packets += segment.video.size() + segment.audio.size();
        }
        ASSERT_EQ(ring.total_bytes(), sum) << "step " << step;
        // The newest end follows only the last segment.
        ASSERT_EQ(ring.newest_end_us(), segment_end_us(ring.segments().back())) << "step " << step;
        if (ring.segments().size() >= 2) {
            // The trim rule as an invariant: with two or more segments the oldest must be one the
            // ring could not evict, so the span from the second start is under the window and the
            // total within budget.
            const std::int64_t span_us = ring.newest_end_us() - ring.segments()[1].start_us;
            ASSERT_TRUE(span_us < ring.window_us() && ring.total_bytes() <= ring.budget_bytes())
                << "step " << step << ": trim left an evictable oldest segment";
        }
        // The check is ≤, not ==, because packets that left with evicted segments are counted on
        // neither side.
        ASSERT_LE(packets + ring.dropped(), placed);
    }
    // These guard the test itself: the stream must have exercised both eviction and dropping.
    EXPECT_GT(ring.evicted(), 0u);
    EXPECT_GT(ring.dropped(), 0u);
}

TEST(ReplayRing, ClearKeepsCountersAndFormats) {
    // A budget of 15 with two 10-byte keyframes totals 20, so the second keyframe evicts the
    // first.
    ReplayRing ring(no_window, 15);
    ring.video_format = VideoFormat{{1, 2, 3}, 16'667, 1920, 1080};
    ring.audio_formats.push_back({1, AudioFormat{{0x11, 0x90}, 48'000, 160'000, 2}});
    ring.push(video(0, 10, 1));  // dropped
    ring.push(keyframe(10, 10, 10));
    ring.push(keyframe(20, 10, 10));  // evicts the first
    // clear empties the segments, the byte total and the newest end, but keeps both counters and
    // both format fields.
    ring.clear();
    EXPECT_TRUE(ring.segments().empty());
    EXPECT_EQ(ring.total_bytes(), 0u);
    EXPECT_EQ(ring.newest_end_us(), 0);
    EXPECT_EQ(ring.dropped(), 1u);
    EXPECT_EQ(ring.evicted(), 1u);
    ASSERT_TRUE(ring.video_format.has_value());
    EXPECT_EQ(ring.video_format->width, 1920u);
    EXPECT_EQ(ring.audio_formats.size(), 1u);

    ring.push(video(30, 10, 1));
    // With no segment left, video is dropped again until a keyframe arrives.
    EXPECT_EQ(ring.dropped(), 2u) << "after clear, video waits for a keyframe again";
    ring.push(keyframe(5, 10, 3));
    // A keyframe at 5, earlier than anything pushed before clear, gives 5 + 10 = 15.
    EXPECT_EQ(ring.newest_end_us(), 15) << "the newest end starts over with the new segment";
}

TEST(ReplayRing, CloneSegmentsAppendsTheRequestedRun) {
    struct Case {
        std::size_t first;
        std::size_t count;
        std::vector<std::int64_t> appended_starts;
    };
    // Count is clamped to the segments left from first: 1 + 99 gives two, and 2 with the largest
    // size_t gives one. A first at or past the end, or a count of 0, appends nothing.
    const Case cases[] = {
        {0, 3, {0, 1000, 2000}},
        {1, 1, {1000}},
        {1, 99, {1000, 2000}},
        {2, std::numeric_limits<std::size_t>::max(), {2000}},
        {3, 1, {}},
        {99, 1, {}},
        {0, 0, {}},
    };
    ReplayRing ring(no_window, no_budget);
    // Segments built: 0 with keyframe and audio (3 bytes), 1000 with keyframe and video (7 bytes),
    // 2000 with a keyframe (5 bytes).
    ring.push(keyframe(0, 10, 1));
    ring.push(audio(5, 10, 2));
    ring.push(keyframe(1000, 10, 3));
    ring.push(video(1010, 10, 4));
    ring.push(keyframe(2000, 10, 5));
    for (const Case& c : cases) {
        // The list starts with a marker segment at −1 to show that clone_segments appends after
        // existing entries instead of replacing them.
        std::vector<RingSegment> out(1);
        out[0].start_us = -1;
        ring.clone_segments(c.first, c.count, out);
        ASSERT_EQ(out.size(), 1 + c.appended_starts.size()) << c.first << "+" << c.count;
        EXPECT_EQ(out[0].start_us, -1) << "what was in the list stays";
        for (std::size_t i = 0; i < c.appended_starts.size(); ++i) {
            const RingSegment& copy = out[1 + i];
            const RingSegment& original = ring.segments()[c.first + i];
            EXPECT_EQ(copy.start_us, c.appended_starts[i]);
            EXPECT_EQ(copy.bytes, original.bytes);
            EXPECT_EQ(copy.video.size(), original.video.size());
            EXPECT_EQ(copy.audio.size(), original.audio.size());
        }
    }
}

}  // namespace
}  // namespace nurvo::ring
