/*
 * Checks `clip_video_samples` on packets built in ring segments. The tests cover tick durations
 * and composition offsets, the clip's start and end, payload borrowing and sync flags. Every case
 * also passes a check that rebuilds the presentation timeline from the sample table and requires
 * that no frame is shown past the clip's length, give or take a tick per sample.
 */
#include "mux/clip/clip_video.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace nurvo::clip {
namespace {

// Decode time comes first here, while `MediaPacket` takes pts before dts.
struct Packet {
    std::int64_t dts_us;
    std::int64_t pts_us;
    std::int64_t duration_us;
    bool keyframe = false;
};

// Each payload is 2 bytes, with a running counter as its first byte, so each packet's payload
// differs from the others.
std::vector<ring::RingSegment> segments_of(const std::vector<std::vector<Packet>>& groups) {
    std::vector<ring::RingSegment> segments;
    std::uint8_t marker = 0;
    for (const auto& group : groups) {
        ring::RingSegment segment;
        for (const Packet& p : group) {
            const std::uint8_t bytes[] = {marker++, 0xEE};
            segment.video.push_back(MediaPacket{SharedBytes::copy_of(bytes), p.pts_us, p.dts_us,
                                                p.duration_us, PacketKind::video, 0, p.keyframe});
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

struct Expected {
    std::uint32_t duration;
    std::int32_t offset;
};

// Each sample is shown from its decode time plus offset for its duration: none past the clip's
// end, on the timeline of the first decode time.
void expect_no_frame_shown_past_the_end(const ClipVideo& clip, const char* name) {
    if (clip.samples.size() == 0) {
        return;
    }
    // Decode ticks are rebuilt by summing durations from 0, the way an MP4 reader would. The
    // display time is that decode tick plus the composition offset.
    std::int64_t decode = 0;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (const mp4::Mp4Sample& sample : clip.samples.table) {
        const std::int64_t shown = decode + sample.composition_offset;
        first = std::min(first, shown);
        end = std::max(end, shown + std::int64_t{sample.duration});
        decode += sample.duration;
    }
    // Rounding to ticks, and durations of at least 1 tick, may add up to a tick per sample.
    const auto slack = static_cast<std::int64_t>(clip.samples.size());
    const std::int64_t length_ticks =
        ((clip.clip_end_us - clip.clip_start_us) * mp4::video_timescale + 500'000) / 1'000'000;
    EXPECT_LE(end - first, length_ticks + slack) << name;
}

TEST(ClipVideo, TicksDurationsAndOffsets) {
    struct Case {
        const char* name;
        std::vector<std::vector<Packet>> segments;
        std::int64_t default_frame_us;
        std::vector<Expected> samples;
        std::int64_t start_us;
        std::int64_t end_us;
    };
    // For 30 fps, decode times 0, 33,333 and 66,667 µs become ticks 0, 3000 and 6000, and the last
    // 33,334 µs rounds to 3000. The end is 66,667 + 33,334 = 100,001. With B-frames, pts ticks
    // 6000, 12000 and 9000 minus dts ticks 0, 3000 and 6000 give offsets 6000, 9000 and 3000. The
    // start is the lowest pts, 66,667, and the end is 133,333 + 33,333.
    const Case cases[] = {
        {"30 fps in whole microseconds",
         {{{0, 0, 33333, true}, {33333, 33333, 33333}, {66667, 66667, 33334}}},
         33333,
         {{3000, 0}, {3000, 0}, {3000, 0}},
         0,
         100001},
        {"B-frames: offsets from presentation minus decode tick",
         {{{0, 66667, 33333, true}, {33333, 133333, 33333}, {66667, 100000, 33333}}},
         33333,
         {{3000, 6000}, {3000, 9000}, {3000, 3000}},
         66667,
         166666},
        {"times relative to the first decode time, across segments",
         {{{-1'000'000, -1'000'000, 20000, true}}, {{-980'000, -980'000, 20000, true}}},
         20000,
         {{1800, 0}, {1800, 0}},
         -1'000'000,
         -960'000},
        {"half ticks round away from zero: 150 us = 13.5 ticks",
         {{{0, 0, 150, true}, {150, -150, 150}}},
         150,
         {{14, 0}, {14, -14 - 14}},
         -150,
         150},
        {"equal or falling decode times last 1 tick",
         {{{0, 0, 1000, true}, {0, 0, 1000}, {-500, 0, 1000}, {1000, 1000, 1000}}},
         1000,
         {{1, 0}, {1, 0}, {90, 0}, {90, 0}},
         0,
         2000},
        {"a last packet without duration takes the default frame duration",
         {{{0, 0, 16667, true}, {16667, 16667, 0}}},
         16667,
         {{1500, 0}, {1500, 0}},
         0,
         33334},
        {"without any duration the last sample lasts 1 tick",
         {{{0, 0, 0, true}}},
         0,
         {{1, 0}},
         0,
         0},
        {"the clip end takes the larger of packet and default duration",
         {{{0, 0, 10000, true}, {10000, 10000, 50000}}},
         20000,
         {{900, 0}, {4500, 0}},
         0,
         60000},
        // 50 fps, two B-frames, decode times two inputs behind; 8 slots left out before the
        // fourth input: its gap falls on the last frame shown (slot 13), decoded before slots 11
        // and 12, which would be shown up to slot 21. It falls on the frame shown before the gap.
        {"a gap in the inputs falls on the frame shown before it",
         {{{-40000, 0, 20000, true},
           {-20000, 200000, 20000},
           {0, 20000, 20000},
           {20000, 40000, 20000},
           {40000, 260000, 20000},
           {200000, 220000, 20000},
           {220000, 240000, 20000}}},
         20000,
         {{1800, 3600},
          {1800, 19800},
          {1800, 1800},
          {14400, 1800},
          {1800, 7200},
          {1800, 1800},
          {1800, 1800}},
         0,
         280000},
        {"no packets", {{}}, 33333, {}, 0, 0},
    };
    // Each case also passes through the timeline check, so every expected table must keep frames
    // within the clip's length.
    for (const Case& c : cases) {
        const std::vector<ring::RingSegment> segments = segments_of(c.segments);
        const ClipVideo clip = clip_video_samples(segments, c.default_frame_us);
        ASSERT_EQ(clip.samples.size(), c.samples.size()) << c.name;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            EXPECT_EQ(clip.samples.table[i].duration, c.samples[i].duration) << c.name << " " << i;
            EXPECT_EQ(clip.samples.table[i].composition_offset, c.samples[i].offset)
                << c.name << " " << i;
        }
        // The range is compared only when samples exist; the no-packets case leaves it unchecked.
        if (!c.samples.empty()) {
            EXPECT_EQ(clip.clip_start_us, c.start_us) << c.name;
            EXPECT_EQ(clip.clip_end_us, c.end_us) << c.name;
        }
        expect_no_frame_shown_past_the_end(clip, c.name);
    }
}

TEST(ClipVideo, SamplesBorrowThePayloadsAndKeepTheKeyframes) {
    const std::vector<ring::RingSegment> segments =
        segments_of({{{0, 0, 1, true}, {1, 1, 1}}, {{2, 2, 1, true}}});
    const ClipVideo clip = clip_video_samples(segments, 1);
    ASSERT_EQ(clip.samples.size(), 3u);
    // Payloads point into the packets' own bytes, across segment boundaries.
    EXPECT_EQ(clip.samples.payloads[0].data(), segments[0].video[0].payload.data());
    EXPECT_EQ(clip.samples.payloads[2].data(), segments[1].video[0].payload.data());
    EXPECT_EQ(clip.samples.payloads[1].size(), 2u);
    // Each sample's sync flag follows its packet's keyframe flag.
    EXPECT_TRUE(clip.samples.table[0].sync);
    EXPECT_FALSE(clip.samples.table[1].sync);
    EXPECT_TRUE(clip.samples.table[2].sync);
}

}  // namespace
}  // namespace nurvo::clip
