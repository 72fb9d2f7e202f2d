/*
 * Checks against tables of expected values: the mapping from settings to tracks, the initial live
 * volumes, the AAC bitrate buckets and timestamp arithmetic, and float-to-16-bit conversion.
 */
#include "media/audio/track_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "media/audio/aac_format.h"
#include "media/audio/pcm.h"

namespace nurvo::audio {
namespace {

TEST(TrackLayout, FollowsTheSettings) {
    struct Row {
        bool system;
        bool microphone;
        bool separate;
        std::vector<std::string> names;
    };
    // separate_tracks only matters when both sources are on; with a single source on, it gives the
    // same single track.
    const std::vector<Row> rows = {
        {false, false, false, {}},
        {false, false, true, {}},
        {false, true, true, {"Microphone"}},
        {true, false, true, {"System audio"}},
        {true, true, false, {"System audio + microphone"}},
        {true, true, true, {"System audio", "Microphone"}},
    };
    for (const Row& row : rows) {
        config::AudioConfig audio;
        audio.system_audio = row.system;
        audio.microphone = row.microphone;
        audio.separate_tracks = row.separate;
        const auto tracks = track_layout(audio);
        std::vector<std::string> names;
        for (const auto& track : tracks) {
            names.push_back(track.name);
        }
        EXPECT_EQ(names, row.names) << row.system << row.microphone << row.separate;
    }
}

TEST(TrackLayout, SourcesCarryDeviceAndVolumes) {
    config::AudioConfig audio;
    audio.microphone_device = "{0.0.1.00000000}.{abc}";
    audio.system_volume = 80;
    audio.microphone_volume = 150;
    audio.game_audio_only = true;  // takes no part
    // With the other settings left at their defaults, a single track holding both sources comes
    // out.
    const auto tracks = track_layout(audio);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].sources,
              (std::vector<SourceSpec>{{SourceKind::system, std::nullopt, 80},
                                       {SourceKind::microphone, "{0.0.1.00000000}.{abc}", 150}}));

    TrackVolumes volumes;
    set_initial_volumes(volumes, tracks[0].sources);
    EXPECT_EQ(volumes.system(), 80u);
    EXPECT_EQ(volumes.microphone(), 150u);
    // Without a system source, the system volume falls back to 100, even though the earlier call
    // set it to 80.
    set_initial_volumes(volumes, {{SourceKind::microphone, std::nullopt, 30}});
    EXPECT_EQ(volumes.system(), 100u);
    EXPECT_EQ(volumes.microphone(), 30u);
}

TEST(AacFormat, BitrateBucketsAndArithmetic) {
    // Buckets: below 112 kbps gives 96 kbps, 112–143 gives 128, 144–175 gives 160, and 176 or more
    // gives 192; bytes per second are the bits divided by eight.
    const std::vector<std::array<std::uint32_t, 3>> rows = {
        {64, 12000, 96000},   {111, 12000, 96000},  {112, 16000, 128000}, {143, 16000, 128000},
        {144, 20000, 160000}, {175, 20000, 160000}, {176, 24000, 192000}, {320, 24000, 192000},
    };
    for (const auto& [kbps, bytes, bits] : rows) {
        EXPECT_EQ(aac_bytes_per_second(kbps), bytes) << kbps;
        const auto format = aac_audio_format(kbps);
        EXPECT_EQ(format.bitrate_bps, bits) << kbps;
        EXPECT_EQ(format.audio_specific_config, (std::vector<std::uint8_t>{0x11, 0x90}));
        EXPECT_EQ(format.sample_rate_hz, 48000u);
        EXPECT_EQ(format.channel_count, 2u);
    }
    // 1024 samples at 48 kHz is 213333.3 in 100 ns units, truncated.
    EXPECT_EQ(pcm_duration_100ns(1024), 213333);
    EXPECT_EQ(pcm_duration_100ns(2048), 426666);
    // Frame n starts n × 1024 samples after the start: 2048 samples is 42666.7 µs, truncated, and
    // 999 frames give exactly 21.312 s.
    EXPECT_EQ(aac_frame_pts(0, 2), 42666);
    EXPECT_EQ(aac_frame_pts(0, 999), 21312000);
    EXPECT_EQ(aac_frame_pts(-5, 3), -5 + 64000);
    // An encoder priming 1024 samples: its second frame holds the first input sample.
    EXPECT_EQ(aac_frame_pts(0, 0, 1024), -21333);
    EXPECT_EQ(aac_frame_pts(0, 1, 1024), 0);
    EXPECT_EQ(aac_frame_pts(1'000'000, 3, 1024), 1'042'666);
}

TEST(Pcm16, ClampsTruncatesAndZeroesNan) {
    // Samples are scaled by 32767 and truncated toward zero, so 0.5 gives 16383.5 → 16383 and
    // 0.99999 gives 32766; beyond ±1 the result clamps to ±32767, never −32768.
    EXPECT_EQ(pcm::to_s16(1.5f), 32767);
    EXPECT_EQ(pcm::to_s16(-1.5f), -32767);
    EXPECT_EQ(pcm::to_s16(0.5f), 16383);
    EXPECT_EQ(pcm::to_s16(-0.5f), -16383);
    EXPECT_EQ(pcm::to_s16(0.99999f), 32766);
    EXPECT_EQ(pcm::to_s16(std::numeric_limits<float>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace nurvo::audio
