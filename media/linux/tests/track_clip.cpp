/*
 * Turns a track's received AAC packets into an MP4 clip and runs a Python checker over it.
 * write_track_clip borrows the video of the "bframes" fixture, stretches each of its frames so
 * that all of them together last as long as the audio, adds every audio packet as a 1024-tick
 * sample, and writes the file. check_track_clip hands the clip path and the caller's arguments to
 * check_aac_clip.py, prints its output and returns it as the report. Failures are recorded as test
 * failures and do not throw.
 */
#include "media/linux/tests/track_clip.h"

#include <gtest/gtest.h>

#include <iostream>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "mux/clip/clip_writer.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::media::testing {

std::filesystem::path write_track_clip(const TrackPackets& run, const std::filesystem::path& path) {
    const auto fixture = mux_testing::load_clip("bframes");
    VideoFormat format;
    std::vector<const mux_testing::FixturePacket*> video;
    for (const auto& track : fixture.tracks) {
        if (!track.audio) {
            format = VideoFormat{track.config, 33333, track.width, track.height};
        }
    }
    for (const auto& packet : fixture.packets) {
        if (!fixture.tracks[packet.track].audio) {
            video.push_back(&packet);
        }
    }
    const std::int64_t audio_ticks = static_cast<std::int64_t>(run.packets.size()) * 1024;
    // Video duration is set to match the audio's length in 90 kHz ticks, split evenly over the
    // frames. The +1 keeps the video from ending short through rounding. For example, 100 packets
    // are 102400 samples, which is 192000 ticks; over 300 frames that is 640 + 1 = 641 ticks per
    // frame.
    const auto frame_ticks = static_cast<std::uint32_t>(
        audio_ticks * 90000 / 48000 / static_cast<std::int64_t>(video.size()) + 1);
    clip::ClipSamples video_samples;
    for (const auto* packet : video) {
        // Rescales the fixture's composition offset into the stretched frame length, so B-frame
        // reordering is kept. An offset of two fixture durations becomes 2 × frame_ticks.
        const std::int64_t offset = (packet->pts - packet->dts) * frame_ticks / packet->duration;
        video_samples.add(fixture.payload(*packet), frame_ticks, static_cast<std::int32_t>(offset),
                          packet->keyframe);
    }
    clip::ClipAudioTrack audio{
        run.format.audio_specific_config, {}, "System audio",          run.format.sample_rate_hz,
        run.format.bitrate_bps,           0,  run.format.channel_count};
    for (const auto& packet : run.packets) {
        audio.samples.add(packet.payload.bytes(), 1024, 0, true);
    }
    const std::vector<clip::ClipAudioTrack> tracks = {audio};
    const auto written = clip::write_clip_file(path, {format, video_samples, tracks});
    EXPECT_TRUE(written) << written.error().message;
    return path;
}

std::string check_track_clip(const std::filesystem::path& clip,
                             const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {clip.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "media/linux/tests/check_aac_clip.py", all);
    // With no runnable Python, the caller gets an empty report, and any search in it finds
    // nothing.
    if (!result) {
        ADD_FAILURE() << "python3 cannot run here";
        return {};
    }
    EXPECT_EQ(result->exit_code, 0) << result->output;
    std::cout << result->output;
    return result->output;
}

}  // namespace nurvo::media::testing
