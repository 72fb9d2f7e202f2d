// A real H.264 stream through the encode loop into a saved clip: a fake encoder replays the
// fixture's samples as Annex-B (parameter sets before each IDR), the loop makes the packets, the
// clip writer writes them, and ffprobe and ffmpeg judge the file.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/ring/replay_ring.h"
#include "core/testing/temp_dir.h"
#include "media/video/encode_loop.h"
#include "media/video/testing/fake_clock.h"
#include "media/video/testing/fake_encoder.h"
#include "media/video/testing/fake_inbox.h"
#include "mux/clip/clip_video.h"
#include "mux/clip/clip_writer.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::video {
namespace {

using namespace video::testing;
using mux_testing::FixtureClip;
using mux_testing::FixturePacket;
using mux_testing::ProbedPacket;
using Bytes = std::vector<std::uint8_t>;

// The 4-byte Annex-B start code put before each unit.
constexpr Bytes::value_type start_code[] = {0, 0, 0, 1};

void append_unit(Bytes& out, std::span<const std::uint8_t> unit) {
    out.insert(out.end(), std::begin(start_code), std::end(start_code));
    out.insert(out.end(), unit.begin(), unit.end());
}

// The SPS and PPS of an avcC record, each with a start code.
Bytes parameter_sets(const Bytes& avcc) {
    Bytes out;
    // In an avcC record, byte 5 holds the SPS count in its low five bits; the PPS count follows
    // the SPS entries as a whole byte.
    std::size_t at = 5;
    for (int kind = 0; kind < 2; ++kind) {
        const std::size_t count = kind == 0 ? (avcc[at++] & 0x1F) : avcc[at++];
        for (std::size_t i = 0; i < count; ++i) {
            // Each entry has a 16-bit big-endian length before its bytes.
            const std::size_t length = (std::size_t{avcc[at]} << 8) | avcc[at + 1];
            append_unit(out, std::span(avcc).subspan(at + 2, length));
            at += 2 + length;
        }
    }
    return out;
}

// A length-prefixed sample as an encoder writes it: start codes, parameter sets before an IDR.
Bytes annexb_sample(std::span<const std::uint8_t> sample, bool keyframe, const Bytes& sets) {
    Bytes out;
    if (keyframe) {
        // Only keyframes begin with the parameter sets.
        out = sets;
    }
    // Each unit has a 4-byte big-endian length prefix; the walk stops when fewer than four bytes
    // remain.
    for (std::size_t at = 0; at + 4 <= sample.size();) {
        const std::size_t length = (std::size_t{sample[at]} << 24) |
                                   (std::size_t{sample[at + 1]} << 16) |
                                   (std::size_t{sample[at + 2]} << 8) | sample[at + 3];
        append_unit(out, sample.subspan(at + 4, length));
        at += 4 + length;
    }
    return out;
}

// The parameter says whether the fake encoder supplies decode times or the loop derives them.
class FixtureRoundTrip : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!mux_testing::media_tools_available()) {
            // ffprobe and ffmpeg judge the file, so without them the test is skipped.
            GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
        }
    }
    nurvo::testing::TempDir dir_;
};

TEST_P(FixtureRoundTrip, TheClipHasTheFixturesPackets) {
    const bool decode_times = GetParam();
    const FixtureClip fixture = mux_testing::load_clip("bframes");
    const auto& track = fixture.tracks.at(0);
    const Bytes sets = parameter_sets(track.config);

    FakeEncoderScript script;
    script.b_frames = 2;
    script.decode_times = decode_times;
    std::vector<FixturePacket> video;
    for (const FixturePacket& packet : fixture.packets) {
        // Only track 0 is used; its packets are both replayed and compared against later.
        if (packet.track != 0) {
            continue;
        }
        video.push_back(packet);
        // 90 kHz times are converted to µs, then × 10 into the loop's 100 ns ticks.
        script.replay.push_back({annexb_sample(fixture.payload(packet), packet.keyframe, sets),
                                 mux_testing::to_us(packet.pts, 90'000) * 10,
                                 mux_testing::to_us(packet.dts, 90'000) * 10});
    }

    // The capture: one frame per presented picture, on the fixture's 30 fps grid.
    FakeClock clock(0);
    FakeInbox inbox(clock);
    // One 30 fps frame in 100 ns ticks, 10,000,000 / 30 rounded down.
    constexpr std::int64_t fd = 333'333;
    const std::int64_t first = 0;  // the inputs line up with the presentation times
    // Two frames more than the clip: the encoder holds the last ones back for reordering.
    for (std::size_t i = 0; i < video.size() + 2; ++i) {
        inbox.schedule(first + static_cast<std::int64_t>(i) * fd);
    }
    FakeH264Encoder encoder(script);
    CaptureCounters counters;
    StopFlag stop;
    auto service = media::make_service_channel();
    SenderSlot slot(std::move(service.sender));
    // Two B-frames, so the loop can derive decode times when the encoder gives none.
    const EncodeLoopSettings settings{fd, {track.width, track.height}, 2, 60'000'000, "t"};
    ASSERT_TRUE(encode_loop({encoder, inbox, slot, stop, counters, clock}, settings));
    slot.clear();

    std::optional<VideoFormat> format;
    ring::ReplayRing ring(3'600'000'000, 1ull << 40);
    std::size_t packets = 0;
    while (auto message = service.receiver.try_receive()) {
        if (auto* f = std::get_if<VideoFormat>(&*message)) {
            // No packet may come before the stream format.
            ASSERT_EQ(packets, 0u) << "the format comes first";
            format = *f;
        } else if (auto* packet = std::get_if<MediaPacket>(&*message)) {
            ring.push(*packet);
            ++packets;
        }
    }
    ASSERT_TRUE(format);
    // The avcC rebuilt from the replayed parameter sets matches the fixture's own.
    EXPECT_EQ(format->avcc, track.config);
    ASSERT_EQ(packets, video.size());

    std::vector<ring::RingSegment> segments;
    // Clones every segment of the ring, from the first to the last, so that the clip holds all the
    // packets pushed.
    ring.clone_segments(0, ring.segments().size(), segments);
    const clip::ClipVideo clip_video =
        clip::clip_video_samples(segments, format->frame_duration_us);
    const auto path = dir_.path() / "round_trip.mp4";
    const Result<clip::ClipFileStats> written =
        clip::write_clip_file(path, {*format, clip_video.samples, {}});
    ASSERT_TRUE(written) << written.error().message;
    // ffmpeg has to accept the written file.
    mux_testing::expect_clean(path);

    const std::vector<ProbedPacket> probed = mux_testing::probe_packets(path).at(0);
    ASSERT_EQ(probed.size(), video.size());
    for (std::size_t i = 0; i < video.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(probed[i].pts, video[i].pts);
        EXPECT_EQ(probed[i].size, video[i].size);
        EXPECT_EQ(probed[i].key, video[i].keyframe);
        if (decode_times) {
            // Decode times from the encoder survive the loop and the file unchanged.
            EXPECT_EQ(probed[i].dts, video[i].dts);
        } else {
            // Derived decode times only have to stay at or before presentation and strictly
            // increase.
            EXPECT_LE(probed[i].dts, probed[i].pts);
            if (i > 0) {
                EXPECT_GT(probed[i].dts, probed[i - 1].dts);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DecodeTimes, FixtureRoundTrip, ::testing::Bool(),
                         [](const auto& param_info) {
                             // Names the two instances Given and Derived after the parameter.
                             return param_info.param ? "Given" : "Derived";
                         });

}  // namespace
}  // namespace nurvo::video
