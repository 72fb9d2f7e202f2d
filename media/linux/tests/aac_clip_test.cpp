// Audio tracks made by the track thread with libavcodec's AAC, written into a clip under a
// fixture's video, and checked by ffprobe, ffmpeg and Python.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "media/audio/capture_track.h"
#include "media/audio/testing/synthetic_backend.h"
#include "media/linux/audio/libav_aac_encoder.h"
#include "media/linux/tests/track_clip.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/tools.h"

namespace nurvo::media {
using testing::check_track_clip;
using testing::TrackPackets;
using testing::write_track_clip;
namespace {

using namespace std::chrono_literals;
using audio::SourceKind;
using audio::testing::SyntheticDevice;

// At 48 kHz (0.500 s is frame 24,000 below) and 1024 frames per AAC packet, 94 packets hold 96,256
// frames, just over 2.0 s.
constexpr std::size_t packets_wanted = 94;  // 2.0 s

// Runs a capture track on a synthetic backend with libavcodec's AAC encoder and collects its
// messages until 94 packets have come or 20 s have passed. A format message sets run.format and
// other message kinds are ignored. Too few packets fail the test through the EXPECT, but whatever
// arrived is still returned.
TrackPackets run_track(const audio::TrackLayout& layout,
                       std::map<SourceKind, SyntheticDevice> devices) {
    auto clock = std::make_shared<audio::testing::SyntheticClock>();
    audio::testing::SyntheticBackendScript script;
    script.devices = std::move(devices);
    script.make_encoder = make_libav_aac_encoder;
    audio::CaptureTrack track(0, layout, 160,
                              std::make_shared<audio::testing::SyntheticBackend>(clock, script));
    auto [sender, receiver] = make_service_channel();
    EXPECT_TRUE(track.start(std::move(sender)));
    TrackPackets run;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (run.packets.size() < packets_wanted) {
        // receive_until gives none once the deadline has passed, which ends the loop early.
        auto message = receiver.receive_until(deadline);
        if (!message) {
            break;
        }
        if (auto* packet = std::get_if<MediaPacket>(&*message)) {
            run.packets.push_back(*packet);
        } else if (auto* format = std::get_if<TrackAudioFormat>(&*message)) {
            run.format = format->format;
        }
    }
    // The track is stopped on both paths, whether the loop filled the run or timed out.
    track.stop();
    EXPECT_EQ(run.packets.size(), packets_wanted);
    return run;
}

// A device with only its amplitude set; its other fields keep SyntheticDevice's defaults, and the
// tone tests below expect those to give a 1000 Hz tone.
SyntheticDevice sine(double amplitude) {
    SyntheticDevice device;
    device.amplitude = amplitude;
    return device;
}

class AacClip : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test here needs ffprobe and ffmpeg, so the tests are skipped, not failed, where
        // those tools are missing.
        if (!mux_testing::media_tools_available()) {
            GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
        }
    }
    nurvo::testing::TempDir dir_;
};

TEST_F(AacClip, ToneComesBackAtItsFrequencyAndLevel) {
    const auto run = run_track({"System audio", {{SourceKind::system, std::nullopt, 100}}},
                               {{SourceKind::system, sine(0.5)}});
    // The esds carries the AudioSpecificConfig 11 90 as its decoder-specific information.
    const auto clip = write_track_clip(run, dir_ / "tone.mp4");
    const std::string bytes = nurvo::testing::read_file(clip);
    const auto moov = mux_testing::find_box(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "moov");
    ASSERT_TRUE(moov);
    const auto esds = mux_testing::find_box(*moov, "trak/mdia/minf/stbl/stsd/mp4a/esds");
    ASSERT_TRUE(esds);
    const std::string payload(esds->payload.begin(), esds->payload.end());
    EXPECT_NE(payload.find(std::string("\x05\x02\x11\x90", 4)), std::string::npos);
    // An amplitude of 0.5 is 20·log10(0.5) ≈ -6.02 dB, the level the decoded clip must show at
    // 1000 Hz.
    check_track_clip(clip, {"tone", "1000", "-6.02"});
}

TEST_F(AacClip, TwoLoudInputsAreHeldByTheLimiter) {
    const auto run = run_track(
        {"System audio + microphone",
         {{SourceKind::system, std::nullopt, 100}, {SourceKind::microphone, std::nullopt, 100}}},
        {{SourceKind::system, sine(0.9)}, {SourceKind::microphone, sine(0.9)}});
    // Two 0.9 sines summed at 100 each would peak near 1.8 of full scale; the expected -1.0 level
    // shows the mixed track is held below that.
    check_track_clip(write_track_clip(run, dir_ / "limited.mp4"), {"tone", "1000", "-1.0"});
}

TEST_F(AacClip, ClickArrivesLateByTheEncodersPriming) {
    SyntheticDevice device;
    device.waveform = audio::testing::Waveform::zeros;
    device.clicks_us = {500'000};
    const auto run = run_track({"System audio", {{SourceKind::system, std::nullopt, 100}}},
                               {{SourceKind::system, device}});
    // 0.500 s is timeline frame 24,000 (one frame later through the mixer); libavcodec's 1024
    // priming samples come first in the decoded sound and are not compensated.
    check_track_clip(write_track_clip(run, dir_ / "click.mp4"),
                     {"click", std::to_string(24000 + 1 + 1024)});
}

}  // namespace
}  // namespace nurvo::media
