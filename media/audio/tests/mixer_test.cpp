/*
 * Tests mix::Mixer end to end. Each input converts captured PCM to stereo float at 48 kHz by
 * linear interpolation and places packets on its own timeline, either by timestamp or by arrival.
 * mix emits only the frames that every input has reached, summed with each input's gain and passed
 * through a limiter. The tests cover one-frame latency, output lengths at several rates, channel
 * mapping, silent packets, limiter attack and release, timestamp placement and gap filling,
 * padding an empty input, the meters, and a drift simulation of the clock-following loop.
 */
#include "media/audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/audio/tests/pcm_bytes.h"

namespace nurvo::mix {
namespace {

using audio::SourceKind;
using audio::testing::float_bytes;
using audio::testing::s16_bytes;

const pcm::SourceFormat float_stereo_48k{2, 8, 48000, 32, true};

// `frames` frames of a constant float stereo value, stamped at `timestamp_us`.
struct OwnedPacket {
    std::vector<std::uint8_t> bytes;
    CapturedPacket packet;
};

// frames × 2 samples of the same value. usable defaults to true, so packets are placed by their
// stamp unless the test passes false.
OwnedPacket constant_packet(std::uint32_t frames, float value, std::int64_t timestamp_us,
                            bool usable = true) {
    OwnedPacket owned{float_bytes(std::vector<float>(std::size_t{frames} * 2, value)), {}};
    // The packet is built over owned.bytes, the buffer stored in the returned struct, so the bytes
    // and the packet stay together.
    owned.packet = CapturedPacket{usable, timestamp_us, owned.bytes, frames, false};
    return owned;
}

std::vector<float> mix_all(Mixer& mixer) {
    std::vector<float> out;
    mixer.mix(out);
    return out;
}

// The first output frame is silence and the last input frame (0.3/-0.3) is not emitted yet. Each
// output frame takes the input frame before it, and frames_mixed counts the three frames emitted.
TEST(Mixer, FortyEightKilohertzPassesThroughOneFrameLate) {
    Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    const auto bytes = float_bytes({0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f});
    mixer.push(0, CapturedPacket{false, 0, bytes, 3, false});
    EXPECT_EQ(mix_all(mixer), (std::vector<float>{0.0f, 0.0f, 0.1f, -0.1f, 0.2f, -0.2f}));
    EXPECT_EQ(mixer.frames_mixed(), 3u);
}

// One input rate, the packet sizes pushed in order, and the frames each following mix must emit.
struct RateCase {
    std::uint32_t rate;
    std::vector<std::uint32_t> packet_frames;
    std::vector<std::size_t> frames_out;  // after each packet
};

// 441 frames at 44.1 kHz are 10 ms and give 480 output frames, but the first packet gives 481. 960
// frames at 96 kHz give 480. One second of 44.1 kHz gives 48001.
TEST(Mixer, ResamplesByLinearInterpolation) {
    const std::vector<RateCase> cases = {
        {44100, {441, 441, 441}, {481, 480, 480}},
        {44100, {44100}, {48001}},
        {96000, {960}, {480}},
        {48000, {480}, {480}},
    };
    for (const RateCase& c : cases) {
        Mixer mixer;
        mixer.add_input({2, 8, c.rate, 32, true}, 1.0f, SourceKind::microphone);
        for (std::size_t i = 0; i < c.packet_frames.size(); ++i) {
            const auto packet = constant_packet(c.packet_frames[i], 0.5f, 0, false);
            mixer.push(0, packet.packet);
            EXPECT_EQ(mix_all(mixer).size(), c.frames_out[i] * 2) << c.rate << " packet " << i;
        }
    }
}

TEST(Mixer, NinetySixKilohertzKeepsEveryOtherFrame) {
    Mixer mixer;
    // A mono source with four bytes per frame: each kept value appears on both stereo sides.
    mixer.add_input({1, 4, 96000, 32, true}, 1.0f, SourceKind::system);
    const auto bytes = float_bytes({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    mixer.push(0, CapturedPacket{false, 0, bytes, 6, false});
    // Frames 0, 2 and 4 each give one output frame, at phase 0 after the previous frame.
    EXPECT_EQ(mix_all(mixer), (std::vector<float>{0.0f, 0.0f, 0.2f, 0.2f, 0.4f, 0.4f}));
}

// 16384 / 32768 = 0.5 on both sides, after the leading silent frame.
TEST(Mixer, MonoSixteenBitGoesToBothSides) {
    Mixer mixer;
    mixer.add_input({1, 2, 48000, 16, false}, 1.0f, SourceKind::microphone);
    const auto bytes = s16_bytes({16384, 16384});
    mixer.push(0, CapturedPacket{false, 0, bytes, 2, false});
    EXPECT_EQ(mix_all(mixer), (std::vector<float>{0.0f, 0.0f, 0.5f, 0.5f}));
}

// Of four channels only the first two are used: 0.1/0.2 and 0.5/0.6. The second push sets the
// final flag, and its frames come out as zeros although its bytes hold the same values.
TEST(Mixer, SilentPacketsAndFourChannelSourcesConvertAsTheyShould) {
    Mixer mixer;
    mixer.add_input({4, 16, 48000, 32, true}, 1.0f, SourceKind::system);
    const auto bytes = float_bytes({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    mixer.push(0, CapturedPacket{false, 0, bytes, 2, false});
    mixer.push(0, CapturedPacket{false, 0, bytes, 2, true});
    EXPECT_EQ(mix_all(mixer), (std::vector<float>{0.0f, 0.0f, 0.1f, 0.2f, 0.5f, 0.6f, 0.0f, 0.0f}));
}

// Two 0.9 inputs sum to 1.8. The gain drops within the first frame to 0.891 / 1.8 = 0.495, so the
// emitted frame sits at 0.891. Indices 2 and 3 are used because indices 0 and 1 are the leading
// silent frame. Then 7200 silent frames (150 ms) let the gain recover along the release curve.
TEST(Mixer, LimiterCatchesTheSumAtOnceAndReleasesOverOneFiftyMilliseconds) {
    Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::microphone);
    for (std::size_t input = 0; input < 2; ++input) {
        mixer.push(input, constant_packet(2, 0.9f, 0, false).packet);
    }
    const auto loud = mix_all(mixer);
    ASSERT_EQ(loud.size(), 4u);
    EXPECT_NEAR(mixer.limiter_gain(), 0.495f, 1e-6);
    EXPECT_NEAR(loud[2], 0.891f, 1e-6);
    EXPECT_NEAR(loud[3], 0.891f, 1e-6);

    for (std::size_t input = 0; input < 2; ++input) {
        mixer.push(input, constant_packet(7200, 0.0f, 0, false).packet);
    }
    EXPECT_EQ(mix_all(mixer).size(), 7200u * 2);
    // g(n) = 1 - (1 - g0) (1 - release)^n: one time constant gives 1 - 0.505 / e.
    const double expected =
        1.0 -
        (1.0 - 0.891 / 1.8) * std::pow(1.0 - static_cast<double>(Mixer::limiter_release), 7200);
    EXPECT_NEAR(mixer.limiter_gain(), expected, 1e-4);
    // The gain matching 1 - 0.505/e after 7200 steps means limiter_release is about 1/7200, a time
    // constant of 150 ms.
    EXPECT_NEAR(expected, 1.0 - 0.505 / std::exp(1.0), 1e-3);
}

// 0.4 × 0.5 + 0.1 × 2.0 = 0.4, which stays below the ceiling, so the limiter gain remains exactly
// 1.
TEST(Mixer, GainScalesEachInputAndQuietMixesPassUnchanged) {
    Mixer mixer;
    mixer.add_input(float_stereo_48k, 0.5f, SourceKind::system);
    mixer.add_input(float_stereo_48k, 2.0f, SourceKind::microphone);
    mixer.push(0, constant_packet(2, 0.4f, 0, false).packet);
    mixer.push(1, constant_packet(2, 0.1f, 0, false).packet);
    const auto out = mix_all(mixer);
    EXPECT_FLOAT_EQ(out[2], 0.4f);
    EXPECT_FLOAT_EQ(mixer.limiter_gain(), 1.0f);
}

// One placement of a 10 ms packet after a 100 ms packet, where the expected position is the
// input's timeline end in frames.
struct PlacementCase {
    std::string name;
    std::int64_t stamp_offset_us;  // against the queue's end after 100 ms of audio
    bool usable;
    std::int64_t expected_position;
    std::uint32_t expected_bad_timestamps;
};

// Taken together, the cases bound the thresholds. Silence is inserted for packets somewhere above
// 15 ms ahead. Packets are dropped somewhere between 40 and 60 ms behind. Stamps count as bad
// somewhere below 10 s ahead and 0.6 s behind.
TEST(Mixer, PlacesPacketsOnTheTimeline) {
    constexpr std::int64_t queue_end = 4800;  // 100 ms
    const std::vector<PlacementCase> cases = {
        {"30 ms ahead: 1440 frames of silence first", 30'000, true, queue_end + 1440 + 480, 0},
        {"15 ms ahead: appended", 15'000, true, queue_end + 480, 0},
        {"40 ms behind: kept whole", -40'000, true, queue_end + 480, 0},
        {"60 ms behind: the 10 ms packet is dropped whole", -60'000, true, queue_end, 0},
        {"10 s ahead: by arrival, counted", 10'000'000, true, queue_end + 480, 1},
        {"0.6 s behind: by arrival, counted", -600'000, true, queue_end + 480, 1},
        {"unusable: by arrival, not counted", 999'999'999, false, queue_end + 480, 0},
    };
    for (const PlacementCase& c : cases) {
        Mixer mixer;
        // With the start set to 1 s, the first packet stamped at 1 s lands at frame 0 and ends at
        // 4800. The second packet's base stamp of 1.1 s is exactly the queue's end.
        mixer.set_start(1'000'000);
        mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
        mixer.push(0, constant_packet(4800, 0.25f, 1'000'000).packet);
        ASSERT_EQ(mixer.inputs()[0].position, queue_end);
        mixer.push(0, constant_packet(480, 0.5f, 1'100'000 + c.stamp_offset_us, c.usable).packet);
        const MixInput& input = mixer.inputs()[0];
        EXPECT_EQ(input.position, c.expected_position) << c.name;
        // The queue holds two floats per frame, so its size follows the position.
        EXPECT_EQ(input.queue.size(), static_cast<std::size_t>(c.expected_position) * 2) << c.name;
        EXPECT_EQ(input.bad_timestamp_count, c.expected_bad_timestamps) << c.name;
    }
}

// The first packet covers 10 ms and the next is stamped at 40 ms, leaving 30 ms = 1440 frames of
// silence between them.
TEST(Mixer, GapIsSilenceBetweenTheTwoPackets) {
    Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    mixer.push(0, constant_packet(480, 0.5f, 0).packet);
    mixer.push(0, constant_packet(480, 0.5f, 40'000).packet);
    const auto out = mix_all(mixer);
    ASSERT_EQ(out.size(), (480u + 1440 + 480) * 2);
    EXPECT_FLOAT_EQ(out[2 * 479], 0.5f);
    for (std::size_t frame = 480; frame < 480 + 1440; ++frame) {
        ASSERT_EQ(out[2 * frame], 0.0f) << frame;
    }
    // The packet after the gap interpolates from the previous input frame, not from silence.
    EXPECT_FLOAT_EQ(out[2 * 1920], 0.5f);
}

// mix waits for the input that has no frames. pad_to fills it with silence up to frame 300,
// releasing 300 frames (600 floats), and a lower target leaves it unchanged.
TEST(Mixer, AnEmptyInputHoldsTheMixUntilPadded) {
    Mixer mixer;
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::microphone);
    mixer.push(0, constant_packet(480, 0.5f, 0).packet);
    EXPECT_TRUE(mix_all(mixer).empty());
    mixer.inputs()[1].pad_to(300);
    EXPECT_EQ(mix_all(mixer).size(), 600u);
    mixer.inputs()[1].pad_to(200);  // already past: nothing
    EXPECT_EQ(mixer.inputs()[1].position, 300);
    EXPECT_EQ(mix_all(mixer).size(), 0u);
}

// The input meters fill during push and measure before gain: the peak is 0.8 with gain 0.5. Only
// 198 of the 200 samples carry 0.64, because the first frame interpolates from silence. The mix
// meter sees the value after gain, 0.8 × 0.5 = 0.4.
TEST(Mixer, MetersTakeEveryEmittedSample) {
    Mixer mixer;
    mixer.add_input(float_stereo_48k, 0.5f, SourceKind::system);
    mixer.push(0, constant_packet(100, -0.8f, 0, false).packet);
    const MixInput& input = mixer.inputs()[0];
    EXPECT_EQ(input.window_meter.sample_count, 200u);
    EXPECT_FLOAT_EQ(input.window_meter.peak, 0.8f);
    EXPECT_NEAR(input.run_meter.sum_of_squares, 198 * 0.64, 1e-4);
    mix_all(mixer);
    EXPECT_FLOAT_EQ(mixer.window_meter().peak, 0.4f);
    EXPECT_EQ(mixer.run_meter().sample_count, 200u);
}

// A source whose clock runs `ppm` fast (negative: slow) against the capture clock delivers
// 10 ms packets of its own clock, stamped on the capture clock with a jitter of up to
// `jitter_us` either way, for `seconds`. Over the last half of the run: the largest distance in
// frames between the queue's end and the true time of the packet placed there; and over the
// whole run, the packets that added silence or lost frames instead of their 480 frames give or
// take the resampling correction.
struct ClockFollowing {
    double worst_frames = 0.0;
    int jumps = 0;
};

// A fast source finishes its 10 ms packets sooner on the capture clock, hence the division by 1 +
// ppm·1e-6. A fixed-seed linear congruential generator keeps the jitter reproducible.
ClockFollowing follow_clock(double ppm, std::int64_t jitter_us, int seconds) {
    Mixer mixer;
    mixer.set_start(0);
    mixer.add_input(float_stereo_48k, 1.0f, SourceKind::system);
    const std::vector<std::uint8_t> bytes = float_bytes(std::vector<float>(960, 0.25f));
    const int packets = seconds * 100;
    std::uint32_t random = 12345;
    ClockFollowing result;
    std::vector<float> out;
    for (int n = 0; n < packets; ++n) {
        const double true_us = n * 10'000.0 / (1.0 + ppm * 1e-6);
        random = random * 1664525u + 1013904223u;
        // random % (2j + 1) - j falls in [-j, j]. With j = 0 the jitter is always 0.
        const auto jitter = static_cast<std::int64_t>(random % (2 * jitter_us + 1)) - jitter_us;
        const std::int64_t before = mixer.inputs()[0].position;
        mixer.push(0, CapturedPacket{true, static_cast<std::int64_t>(true_us) + jitter, bytes, 480,
                                     false});
        const std::int64_t added = mixer.inputs()[0].position - before;
        // added is the number of frames this push put on the timeline. More than 5 away from 480
        // means silence was inserted or frames were cut. The first packet is exempt.
        if (n > 0 && std::abs(added - 480) > 5) {
            ++result.jumps;
        }
        if (n >= packets / 2) {
            result.worst_frames = std::max(result.worst_frames,
                                           std::abs(static_cast<double>(before) - true_us * 0.048));
        }
        // Mixing after each push mirrors a live loop. out is cleared so that it holds only this
        // round.
        out.clear();
        mixer.mix(out);
    }
    return result;
}

TEST(Mixer, FollowsASourceClockThatDriftsWithoutSilenceOrCuts) {
    struct Case {
        const char* name;
        double ppm;
        std::int64_t jitter_us;
        double worst_ms;  // over the second half of a 3-minute run
    };
    // Without the clock loop a 1000 ppm source reaches the 50 ms cut after 50 s and a slow one
    // the 20 ms silence after 20 s.
    const Case cases[] = {
        {"200 ppm fast", 200, 0, 1.0},
        {"1000 ppm fast", 1000, 0, 3.0},
        {"1000 ppm slow", -1000, 0, 3.0},
        {"200 ppm fast, stamps jittering by up to 3 ms", 200, 3000, 2.0},
    };
    // Each run lasts 180 s. Uncorrected, 200 ppm drifts 36 ms over the run, against the 1 ms bound
    // here.
    for (const Case& c : cases) {
        const ClockFollowing followed = follow_clock(c.ppm, c.jitter_us, 180);
        EXPECT_LE(followed.worst_frames / 48.0, c.worst_ms) << c.name;
        EXPECT_EQ(followed.jumps, 0) << c.name;
    }
}

// With no inputs there is no frame for all inputs to reach, so nothing is emitted.
TEST(Mixer, NoInputsMixNothing) {
    Mixer mixer;
    EXPECT_TRUE(mix_all(mixer).empty());
}

}  // namespace
}  // namespace nurvo::mix
