// Clips assembled from the packets of the committed fixtures, checked with ffprobe and ffmpeg.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/ring/replay_ring.h"
#include "core/testing/temp_dir.h"
#include "mux/clip/save_clip.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::clip {
namespace {

using namespace mux_testing;  // the fixtures, the media tools and their packet tables

// A fixture's packets pushed through a replay ring, as the recorder would hold them, and the
// clip written from a copy of its segments.
struct AssembledClip {
    // The loaded fixture is kept so tests can rebuild the expected packet tables from it.
    FixtureClip fixture;
    std::filesystem::path path;
    ClipFileStats stats;
    std::int64_t clip_start_us = 0;
    std::int64_t clip_end_us = 0;
};

using PacketFilter = std::function<bool(const FixturePacket&)>;

// `keep` removes fixture packets before they reach the ring; by default every packet is kept.
AssembledClip assemble(
    const std::string& name, const std::filesystem::path& folder,
    const PacketFilter& keep = [](const FixturePacket&) { return true; }) {
    AssembledClip out;
    out.fixture = mux_testing::load_clip(name);
    const FixtureClip& fixture = out.fixture;

    ring::ReplayRing ring(3'600'000'000, 1ull << 40);
    VideoFormat format;
    std::vector<TrackAudioFormat> audio_formats;
    for (const auto& track : fixture.tracks) {
        if (track.audio) {
            // Fixture track indexes count the video as 0, so audio index 1 becomes track number 0.
            audio_formats.push_back(
                {static_cast<std::uint8_t>(track.index - 1),
                 AudioFormat{track.config, track.timescale, track.bitrate, track.channels}});
        } else {
            // Video uses a 33,333 µs frame duration as the fallback for a last packet without one.
            format = VideoFormat{track.config, 33333, track.width, track.height};
        }
    }
    for (const FixturePacket& packet : fixture.packets) {
        if (!keep(packet)) {
            continue;
        }
        ring.push(mux_testing::media_packet(fixture, packet));
    }
    std::vector<ring::RingSegment> segments;
    // Every segment the ring holds is cloned, so the clip covers everything pushed.
    ring.clone_segments(0, ring.segments().size(), segments);

    std::vector<std::string> names;
    std::vector<ClipAudioTrackDescription> descriptions;
    // Reserving keeps each string in `names` at one address while each description is built from
    // `names.back()`.
    names.reserve(audio_formats.size());
    for (const auto& audio : audio_formats) {
        // These names are the handler names that `TracksAsFfprobeSeesThem` expects from ffprobe.
        names.push_back("Audio " + std::to_string(audio.track + 1));
        descriptions.push_back({audio.format, names.back(), audio.track});
    }
    out.path = folder / (name + ".mp4");
    Result<SavedClip> saved = save_clip_file(segments, {format, descriptions}, out.path);
    // On failure the stats stay zero, so each test's `ASSERT_GT` on `bytes` stops it early.
    EXPECT_TRUE(saved) << saved.error().message;
    if (saved) {
        out.stats = saved->file;
        out.clip_start_us = saved->clip_start_us;
        out.clip_end_us = saved->clip_end_us;
    }
    return out;
}

class ClipFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!mux_testing::media_tools_available()) {
            GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
        }
    }
    nurvo::testing::TempDir dir_;
};

TEST_F(ClipFile, PacketTablesEqualTheSources) {
    for (const std::string name : {"bframes", "two_audio"}) {
        SCOPED_TRACE(name);
        const AssembledClip clip = assemble(name, dir_.path());
        ASSERT_GT(clip.stats.bytes, 0u);
        expect_clean(clip.path);
        // The byte count from the layout must match the size of the file on disk.
        EXPECT_EQ(clip.stats.bytes, std::filesystem::file_size(clip.path));

        // The layout: ftyp, moov, then mdat.
        const std::string bytes = nurvo::testing::read_file(clip.path);
        std::string order;
        // Only the top-level boxes are listed, to check that the moov comes before the mdat.
        for (const auto& box : mux_testing::parse_boxes(
                 {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
            order += box.type + " ";
        }
        EXPECT_EQ(order, "ftyp moov mdat ");

        // The clip covers the video; audio frames presented inside that span come along (the
        // encoder's priming frame before 0 stays out).
        std::map<int, std::vector<ProbedPacket>> expected;
        std::int64_t video_end_us = 0;
        // The video end is the latest pts plus duration, converted from 90 kHz ticks.
        for (const FixturePacket& p : clip.fixture.packets) {
            if (!clip.fixture.tracks[p.track].audio) {
                video_end_us = std::max(video_end_us, to_us(p.pts + p.duration, 90000));
            }
        }
        for (const FixturePacket& p : clip.fixture.packets) {
            const auto& track = clip.fixture.tracks[p.track];
            const std::int64_t pts_us = to_us(p.pts, track.timescale);
            // Audio is expected only from pts 0 up to the video end. A packet at or after that
            // end, or a negative priming frame, is left out.
            if (track.audio && (p.pts < 0 || pts_us >= video_end_us)) {
                continue;
            }
            // Expected streams are keyed by fixture track index, which matches the clip's stream
            // order because no track is empty here.
            expected[static_cast<int>(p.track)].push_back({p.pts, p.dts, p.size, p.keyframe});
        }
        const auto probed = probe_packets(clip.path);
        // Every fixture track must appear as a stream, so no track was dropped.
        EXPECT_EQ(probed.size(), clip.fixture.tracks.size());
        for (const auto& [stream, packets] : expected) {
            ASSERT_TRUE(probed.count(stream)) << "stream " << stream;
            EXPECT_EQ(probed.at(stream), packets) << "stream " << stream;
        }
        std::uint64_t audio_frames = 0;
        for (const auto& [stream, packets] : expected) {
            // Stream 0 is the video; every higher stream counts toward the audio total.
            if (stream > 0)
                audio_frames += packets.size();
        }
        EXPECT_EQ(clip.stats.audio_frames, audio_frames);
        EXPECT_EQ(clip.stats.video_frames, expected[0].size());
    }
}

TEST_F(ClipFile, AudioStartingOneFrameLateBeginsAt21Milliseconds) {
    // Without the frame at 0 the audio's first tick is 1024 at 48 kHz: an empty edit of 21 ms.
    const AssembledClip clip = assemble("bframes", dir_.path(), [](const FixturePacket& p) {
        // Only track 1's packets at or before 0 are dropped. The video and any other audio stay
        // whole.
        return !(p.track == 1 && p.pts <= 0);
    });
    ASSERT_GT(clip.stats.bytes, 0u);
    expect_clean(clip.path);
    auto streams = run_tool(
        "ffprobe -v error -show_entries stream=codec_name,start_time -of "
        "csv=p=0 " +
        shell_quoted(clip.path.string()));
    ASSERT_TRUE(streams);
    EXPECT_EQ(streams->output, "h264,0.000000\naac,0.021000\n");
}

TEST_F(ClipFile, TracksAsFfprobeSeesThem) {
    const AssembledClip clip = assemble("two_audio", dir_.path());
    ASSERT_GT(clip.stats.bytes, 0u);
    auto streams = run_tool(
        "ffprobe -v error -show_entries "
        "stream=codec_name,profile,width,height,sample_rate,channels:stream_disposition=default:"
        "stream_tags=handler_name -of csv=p=0 " +
        shell_quoted(clip.path.string()));
    ASSERT_TRUE(streams);
    // The default disposition is 1 only for the first audio track, matching the single enabled
    // audio track. The handler names are the "Audio N" names built in `assemble`.
    EXPECT_EQ(streams->output,
              "h264,Main,192,108,1,Nurvo Video\n"
              "aac,LC,48000,2,1,Audio 1\n"
              "aac,LC,44100,1,0,Audio 2\n");
    auto format = run_tool("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                           shell_quoted(clip.path.string()));
    ASSERT_TRUE(format);
    // ffprobe's duration and the writer's own `duration_ms` must agree.
    EXPECT_EQ(format->output, "2.000000\n");
    EXPECT_EQ(clip.stats.duration_ms, 2000u);
}

TEST(ClipFileWrite, FailedWriteLeavesNoFile) {
    nurvo::testing::TempDir dir;
    // A folder in the way of the file: creating it fails and the folder stays.
    const auto blocked = dir.path() / "blocked.mp4";
    std::filesystem::create_directory(blocked);
    const VideoFormat format{{1}, 33333, 16, 16};
    // Creation fails on the directory, so `write_clip_file` returns before its removal step and
    // the directory survives.
    Result<ClipFileStats> stats = write_clip_file(blocked, {format, {}, {}});
    ASSERT_FALSE(stats);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));

    // A write refused after the file exists (a zero sample rate) removes the file.
    std::vector<ClipAudioTrack> audio(1);
    const auto refused = dir.path() / "refused.mp4";
    // A default `ClipAudioTrack` has a zero timescale. `write_clip` rejects it after the file
    // exists, and the file is then removed.
    stats = write_clip_file(refused, {format, {}, audio});
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message, "audio sample rate is 0");
    EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST(ClipFileSave, RefusesSegmentsWithoutVideoBeforeCreatingAnything) {
    nurvo::testing::TempDir dir;
    std::vector<ring::RingSegment> segments(1);
    // An audio-only segment: one 4-byte packet at time 0 on track 0, which is not a keyframe.
    segments[0].audio.push_back(MediaPacket{SharedBytes::copy_of(std::vector<std::uint8_t>(4, 1)),
                                            0, 0, 21'333, PacketKind::audio, 0, false});
    const VideoFormat format{{1}, 33333, 16, 16};
    const AudioFormat audio{{0x11, 0x90}, 48'000, 160'000, 2};
    const ClipAudioTrackDescription descriptions[] = {{audio, "Game", 0}};
    const auto path = dir.path() / "empty.mp4";
    Result<SavedClip> saved = save_clip_file(segments, {format, descriptions}, path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "the clip holds no video");
    // The video check runs before `write_clip_file`, so the path is never created.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace nurvo::clip
