// Audio tracks made by the track thread with libavcodec's AAC, written into a clip under a
// fixture's video, and checked by ffprobe, ffmpeg and Python.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "media/audio/capture_track.h"
#include "media/audio/testing/synthetic_backend.h"
#include "media/linux/audio/libav_aac_encoder.h"
#include "mux/clip/clip_writer.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/tools.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using audio::SourceKind;
using audio::testing::SyntheticDevice;

constexpr std::size_t packets_wanted = 94;  // 2.0 s

struct TrackRun {
    std::vector<ring::MediaPacket> packets;
    ring::AudioFormat format;
};

TrackRun run_track(const audio::TrackLayout& layout, std::map<SourceKind, SyntheticDevice> devices) {
    auto clock = std::make_shared<audio::testing::SyntheticClock>();
    audio::testing::SyntheticBackendScript script;
    script.devices = std::move(devices);
    script.make_encoder = make_libav_aac_encoder;
    audio::CaptureTrack track(0, layout, 160,
                              std::make_shared<audio::testing::SyntheticBackend>(clock, script));
    auto [sender, receiver] = make_service_channel();
    EXPECT_TRUE(track.start(std::move(sender)));
    TrackRun run;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (run.packets.size() < packets_wanted) {
        auto message = receiver.receive_until(deadline);
        if (!message) {
            break;
        }
        if (auto* packet = std::get_if<ring::MediaPacket>(&*message)) {
            run.packets.push_back(*packet);
        } else if (auto* format = std::get_if<ring::TrackAudioFormat>(&*message)) {
            run.format = format->format;
        }
    }
    track.stop();
    EXPECT_EQ(run.packets.size(), packets_wanted);
    return run;
}

// Writes the packets as the clip's only audio track under the fixture's video, whose frames
// are stretched to cover the audio (a clip always has video).
std::filesystem::path write_clip(const TrackRun& run, const std::filesystem::path& path) {
    const auto fixture = mux_testing::load_clip("bframes");
    ring::VideoFormat format;
    std::vector<const mux_testing::FixturePacket*> video;
    for (const auto& track : fixture.tracks) {
        if (!track.audio) {
            format = ring::VideoFormat{track.config, 33333, track.width, track.height};
        }
    }
    for (const auto& packet : fixture.packets) {
        if (!fixture.tracks[packet.track].audio) {
            video.push_back(&packet);
        }
    }
    const std::int64_t audio_ticks = static_cast<std::int64_t>(run.packets.size()) * 1024;
    const auto frame_ticks = static_cast<std::uint32_t>(audio_ticks * 90000 / 48000 /
                                                        static_cast<std::int64_t>(video.size()) + 1);
    std::vector<ring::ClipSample> video_samples;
    for (const auto* packet : video) {
        const std::int64_t offset = (packet->pts - packet->dts) * frame_ticks / packet->duration;
        video_samples.push_back(ring::ClipSample{fixture.payload(*packet), frame_ticks,
                                                 static_cast<std::int32_t>(offset),
                                                 packet->keyframe});
    }
    ring::ClipAudioTrack audio{run.format.audio_specific_config, {}, "System audio",
                               run.format.sample_rate_hz, run.format.bitrate_bps, 0,
                               run.format.channel_count};
    for (const auto& packet : run.packets) {
        audio.samples.push_back(ring::ClipSample{packet.payload.bytes(), 1024, 0, true});
    }
    const std::vector<ring::ClipAudioTrack> tracks = {audio};
    const auto written = clip::write_clip_file(path, {format, video_samples, tracks});
    EXPECT_TRUE(written) << written.error().message;
    return path;
}

void check(const std::filesystem::path& clip, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {clip.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "media/linux/tests/check_aac_clip.py", all);
    ASSERT_TRUE(result) << "python3 cannot run here";
    EXPECT_EQ(result->exit_code, 0) << result->output;
    std::cout << result->output;
}

SyntheticDevice sine(double amplitude) {
    SyntheticDevice device;
    device.amplitude = amplitude;
    return device;
}

class AacClip : public ::testing::Test {
  protected:
    void SetUp() override {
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
    const auto clip = write_clip(run, dir_ / "tone.mp4");
    const std::string bytes = nurvo::testing::read_file(clip);
    const auto moov = mux_testing::find_box(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "moov");
    ASSERT_TRUE(moov);
    const auto esds = mux_testing::find_box(*moov, "trak/mdia/minf/stbl/stsd/mp4a/esds");
    ASSERT_TRUE(esds);
    const std::string payload(esds->payload.begin(), esds->payload.end());
    EXPECT_NE(payload.find(std::string("\x05\x02\x11\x90", 4)), std::string::npos);
    check(clip, {"tone", "1000", "-6.02"});
}

TEST_F(AacClip, TwoLoudInputsAreHeldByTheLimiter) {
    const auto run = run_track({"System audio + microphone",
                                {{SourceKind::system, std::nullopt, 100},
                                 {SourceKind::microphone, std::nullopt, 100}}},
                               {{SourceKind::system, sine(0.9)}, {SourceKind::microphone, sine(0.9)}});
    check(write_clip(run, dir_ / "limited.mp4"), {"tone", "1000", "-1.0"});
}

TEST_F(AacClip, ClickArrivesLateByTheEncodersPriming) {
    SyntheticDevice device;
    device.waveform = audio::testing::Waveform::zeros;
    device.clicks_us = {500'000};
    const auto run = run_track({"System audio", {{SourceKind::system, std::nullopt, 100}}},
                               {{SourceKind::system, device}});
    // 0.500 s is timeline frame 24,000 (one frame later through the mixer); libavcodec's 1024
    // priming samples come first in the decoded sound and are not compensated.
    check(write_clip(run, dir_ / "click.mp4"), {"click", std::to_string(24000 + 1 + 1024)});
}

}  // namespace
}  // namespace nurvo::media
