/*
 * Checks `next_clip_audio_track` against one clip range of 1 s to 2 s. The tests cover which
 * packets are kept at each edge, the conversion of times to ticks, durations and start offsets,
 * the stable sort by presentation time across segments, and which described tracks are yielded. In
 * the `audio` builder, the third argument sets the payload size and the fourth the track number.
 * The tests tell samples apart by payload size.
 */
#include "mux/clip/clip_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/testing/packet_builders.h"

namespace nurvo::clip {
namespace {

using ring::RingSegment;
using testing::audio;

constexpr std::int64_t clip_start_us = 1'000'000;
constexpr std::int64_t clip_end_us = 2'000'000;

// The audio-specific config bytes, then a 48 kHz sample rate, 160,000 bit/s and 2 channels.
const AudioFormat stereo_48k{{0x11, 0x90}, 48'000, 160'000, 2};

// One segment holding `packets` as its audio, in the given order.
std::vector<RingSegment> one_segment(std::vector<MediaPacket> packets) {
    std::vector<RingSegment> segments(1);
    segments[0].start_us = 0;
    segments[0].audio = std::move(packets);
    return segments;
}

// Wraps one description for `track` and returns only the first yielded track. The result is empty
// when no packet of that track falls in the range.
std::optional<ClipAudioTrack> gather_single(const std::vector<RingSegment>& segments,
                                            const AudioFormat& format = stereo_48k,
                                            std::uint8_t track = 0) {
    const ClipAudioTrackDescription descriptions[] = {{format, "System audio", track}};
    ClipAudioGathering state{descriptions, segments, clip_start_us, clip_end_us};
    return next_clip_audio_track(state);
}

TEST(ClipAudio, SelectsByMidpointAtTheStartAndByPtsAtTheEnd) {
    struct Case {
        const char* name;
        std::int64_t pts_us;
        std::int64_t duration_us;
        bool taken;
    };
    // Start uses pts + duration/2, truncated toward zero: 990,000 + 10,000 = 1,000,000 is taken,
    // while 989,999 + 20,001/2 = 999,999 is not. A −3 duration halves to −1, so 1,000,001 − 1
    // still reaches the start. At the end, only pts below 2,000,000 is kept.
    const Case cases[] = {
        {"midpoint exactly at the start", 990'000, 20'000, true},
        {"midpoint one microsecond before the start", 989'999, 20'000, false},
        {"odd duration halves with truncation", 989'999, 20'001, false},
        {"negative duration halves towards zero", 1'000'001, -3, true},
        {"pts exactly at the end", clip_end_us, 21'333, false},
        {"pts one microsecond before the end", clip_end_us - 1, 21'333, true},
        {"long before the start", 0, 21'333, false},
    };
    for (const Case& c : cases) {
        const auto segments = one_segment({audio(c.pts_us, c.duration_us, 8)});
        EXPECT_EQ(gather_single(segments).has_value(), c.taken) << c.name;
    }
}

TEST(ClipAudio, TicksDurationsAndStartOffset) {
    struct Case {
        const char* name;
        std::uint32_t rate_hz;
        std::vector<std::pair<std::int64_t, std::int64_t>> packets;  // pts, duration
        std::vector<std::uint32_t> durations;
        std::uint32_t start_offset;
    };
    // Ticks are measured from the clip start at the track's rate. A 21,333 µs step at 48 kHz is
    // 1023.98, which rounds to 1024. A first frame at 1,021,000 is 21,000 µs in, giving 1008
    // ticks; one at 1,100,000 gives 4800. At 1 kHz, −2,500 µs becomes −3 and +2,500 becomes 3, so
    // the first duration is 6, and the last 1,500 µs rounds to 2.
    const Case cases[] = {
        {"AAC frames from the clip start",
         48'000,
         {{1'000'000, 21'333}, {1'021'333, 21'334}, {1'042'667, 21'333}},
         {1024, 1024, 1024},
         0},
        {"a first frame before the start gives a negative tick and start offset 0",
         48'000,
         {{990'000, 21'333}, {1'011'333, 21'333}},
         {1024, 1024},
         0},
        {"a first frame after the start gives its tick as the offset",
         48'000,
         {{1'021'000, 21'333}, {1'042'333, 21'333}},
         {1024, 1024},
         1008},
        {"equal times give a zero duration, raised to 1",
         48'000,
         {{1'100'000, 21'333}, {1'100'000, 21'333}, {1'121'333, 21'333}},
         {1, 1024, 1024},
         4800},
        {"a last frame without duration gets 1", 48'000, {{1'100'000, 0}}, {1}, 4800},
        {"a last frame with a negative duration gets 1", 48'000, {{1'100'000, -500}}, {1}, 4800},
        {"halves round away from zero: -2.5 ticks is -3, 2.5 is 3, a 1.5-tick duration is 2",
         1000,
         {{1'000'000 - 2500, 6000}, {1'000'000 + 2500, 1500}},
         {6, 2},
         0},
        {"a start offset of 2.5 ticks is 3", 1000, {{1'000'000 + 2500, 1500}}, {2}, 3},
    };
    for (const Case& c : cases) {
        std::vector<MediaPacket> packets;
        for (const auto& [pts_us, duration_us] : c.packets) {
            packets.push_back(audio(pts_us, duration_us, 6));
        }
        const auto segments = one_segment(std::move(packets));
        const AudioFormat format{{0x11, 0x90}, c.rate_hz, 160'000, 2};
        const auto track = gather_single(segments, format);
        // Every case must yield a track, since each has a packet inside the range.
        ASSERT_TRUE(track.has_value()) << c.name;
        std::vector<std::uint32_t> durations;
        for (const mp4::Mp4Sample& sample : track->samples.table) {
            durations.push_back(sample.duration);
            // Every audio sample is a sync sample with no composition offset.
            EXPECT_EQ(sample.composition_offset, 0) << c.name;
            EXPECT_TRUE(sample.sync) << c.name;
        }
        EXPECT_EQ(durations, c.durations) << c.name;
        EXPECT_EQ(track->start_offset_ticks, c.start_offset) << c.name;
    }
}

TEST(ClipAudio, SortsAcrossSegmentsStablyAndKeepsOnlyItsTrack) {
    // Late packets sit in older segments; equal times keep their arrival order.
    std::vector<RingSegment> segments(2);
    // The payload sizes 1 to 6 identify the packets. Sizes 2 and 6 belong to track 1 and must be
    // dropped. Track 0 sorted by pts reads 1.1 s (4), 1.2 s (1), 1.3 s (3), then 1.3 s (5), so the
    // two 1.3 s frames keep their arrival order.
    segments[0].audio = {audio(1'200'000, 20'000, 1), audio(1'400'000, 20'000, 2, 1),
                         audio(1'300'000, 20'000, 3)};
    segments[1].audio = {audio(1'100'000, 20'000, 4), audio(1'300'000, 20'000, 5),
                         audio(1'250'000, 20'000, 6, 1)};
    const auto track = gather_single(segments);
    ASSERT_TRUE(track.has_value());
    std::vector<std::size_t> sizes;
    for (const std::span<const std::uint8_t> payload : track->samples.payloads) {
        sizes.push_back(payload.size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 1, 3, 5}));
    // The first kept frame is at 1.1 s, 100,000 µs after the start, which is 4800 ticks at 48 kHz.
    EXPECT_EQ(track->start_offset_ticks, 4800u);
    EXPECT_EQ(track->samples.table[2].duration, 1u) << "the two frames at 1.3 s";
}

TEST(ClipAudio, EqualTimesKeepArrivalOrderInALongRun) {
    // Long enough that an unstable sort would reorder equal keys.
    std::vector<MediaPacket> packets;
    for (std::uint64_t i = 0; i < 200; ++i) {
        // Every third packet shares 1.5 s, and the rest cycle through seven times from 1.2 s. That
        // gives 200 packets with many equal keys, all inside the range.
        const std::int64_t pts_us = i % 3 == 0 ? 1'500'000 : 1'200'000 + (i % 7) * 1000;
        packets.push_back(audio(pts_us, 20'000, i + 1));
    }
    const auto segments = one_segment(packets);
    const auto track = gather_single(segments);
    ASSERT_TRUE(track.has_value());
    ASSERT_EQ(track->samples.size(), packets.size());
    std::vector<std::pair<std::int64_t, std::size_t>> expected;
    for (const MediaPacket& packet : packets) {
        expected.emplace_back(packet.pts_us, packet.payload.size());
    }
    // The expected order is the same keys run through `std::stable_sort`. Because each payload
    // size `i + 1` is distinct, any swap of equal keys shows up.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(track->samples.payloads[i].size(), expected[i].second) << "sample " << i;
    }
}

TEST(ClipAudio, YieldsOnlyTracksWithPacketsAndCopiesTheirDescription) {
    const AudioFormat mic_44k{{0x12, 0x08}, 44'100, 96'000, 1};
    const auto segments = one_segment({audio(1'500'000, 23'220, 9, 1), audio(500'000, 21'333, 9, 0),
                                       audio(1'600'000, 21'333, 7, 2)});
    // The yielded tracks follow the description order, not the track numbers: "Voice" (track 2)
    // comes after track 1 and before nothing else. Track 0's only packet has its midpoint at
    // 510,666 µs, and track 3 has no packets, so both are skipped.
    const ClipAudioTrackDescription descriptions[] = {
        {stereo_48k, "System audio", 0},  // only a packet long before the clip
        {mic_44k, "", 1},
        {stereo_48k, "Game", 3},  // no packets at all
        {stereo_48k, "Voice", 2},
    };
    ClipAudioGathering state{descriptions, segments, clip_start_us, clip_end_us};

    const auto first = next_clip_audio_track(state);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->name, "");
    EXPECT_EQ(first->audio_specific_config, mic_44k.audio_specific_config);
    EXPECT_EQ(first->timescale, 44'100u);
    EXPECT_EQ(first->bitrate_bps, 96'000u);
    EXPECT_EQ(first->channel_count, 1u);
    // The mic frame is 500,000 µs after the start, which at 44.1 kHz is 22,050 ticks.
    EXPECT_EQ(first->start_offset_ticks, 22'050u);
    ASSERT_EQ(first->samples.size(), 1u);
    EXPECT_EQ(first->samples.table[0].duration, 1024u);  // 23,220 µs at 44.1 kHz = 1024.0
    EXPECT_EQ(first->samples.payloads[0].data(), segments[0].audio[0].payload.data())
        << "a sample borrows the packet's bytes";

    const auto second = next_clip_audio_track(state);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->name, "Voice");
    EXPECT_EQ(second->timescale, 48'000u);
    EXPECT_EQ(second->samples.size(), 1u);

    // Once every description has been tried, the state stays exhausted on later calls.
    EXPECT_FALSE(next_clip_audio_track(state).has_value());
    EXPECT_FALSE(next_clip_audio_track(state).has_value());
}

}  // namespace
}  // namespace nurvo::clip
