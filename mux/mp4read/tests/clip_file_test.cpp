// Clips from our own clip writer, read back and compared with ffprobe's packet table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "mux/clip/clip_writer.h"
#include "mux/mp4read/reader.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::mp4read {
namespace {

using mux_testing::FixtureClip;
using mux_testing::FixturePacket;

// The fixture's samples as a clip: video as it is, audio from its first whole frame on.
std::filesystem::path write_fixture_clip(const FixtureClip& fixture,
                                         const std::filesystem::path& path) {
    // format keeps its default when the fixture has no video track.
    VideoFormat format;
    clip::ClipSamples video;
    std::map<std::uint32_t, clip::ClipAudioTrack> audio;
    for (const auto& track : fixture.tracks) {
        if (track.audio) {
            // Audio tracks are keyed by fixture index so that their packets can be added by index
            // below and their order is fixed.
            audio[track.index] = clip::ClipAudioTrack{
                track.config, {}, "", track.timescale, track.bitrate, 0, track.channels};
        } else {
            format = VideoFormat{track.config, 33'333, track.width, track.height};
        }
    }
    for (const FixturePacket& p : fixture.packets) {
        const auto duration = static_cast<std::uint32_t>(p.duration);
        // The composition offset is pts minus dts; for example, pts 3000 and dts 1000 give 2000.
        const auto offset = static_cast<std::int32_t>(p.pts - p.dts);
        if (!fixture.tracks.at(p.track).audio) {
            video.add(fixture.payload(p), duration, offset, p.keyframe);
        } else if (p.pts >= 0) {
            audio[p.track].samples.add(fixture.payload(p), duration, offset, p.keyframe);
        }
    }
    std::vector<clip::ClipAudioTrack> audio_tracks;
    // std::map iterates in ascending key order, so audio tracks reach the writer sorted by fixture
    // index.
    for (auto& [index, track] : audio) {
        audio_tracks.push_back(std::move(track));
    }
    auto stats = clip::write_clip_file(path, {format, video, audio_tracks});
    EXPECT_TRUE(stats.has_value()) << stats.error().message;
    return path;
}

class ClipFile : public ::testing::TestWithParam<const char*> {};

TEST_P(ClipFile, ReaderAgreesWithFfprobe) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe is not available here";
    }
    nurvo::testing::TempDir dir;
    const FixtureClip fixture = mux_testing::load_clip(GetParam());
    const auto path = write_fixture_clip(fixture, dir / "clip.mp4");

    auto info = read_file(path);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    // The clip writer's files are expected to place moov before mdat.
    EXPECT_TRUE(info->moov_before_mdat);

    const std::string bytes = nurvo::testing::read_file(path);
    const Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto moov = find_box(file, box_type("moov"));
    ASSERT_TRUE(moov.has_value());
    auto tracks = read_all_track_samples(*moov);
    ASSERT_TRUE(tracks.has_value()) << tracks.error().message;
    // ffprobe is told to ignore edit lists, so its timestamps are the raw table values that the
    // sample tables carry without any edit applied.
    const auto probed = mux_testing::probe_packets(path, "-ignore_editlist 1");
    ASSERT_EQ(tracks->size(), fixture.tracks.size());
    ASSERT_EQ(probed.size(), tracks->size());
    // Tracks are matched by position: the reader's i-th track against ffprobe's stream i.
    for (std::size_t i = 0; i < tracks->size(); ++i) {
        EXPECT_EQ(mux_testing::sample_packets((*tracks)[i]), probed.at(static_cast<int>(i)))
            << "track " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ClipFile, ::testing::Values("bframes", "two_audio"));

}  // namespace
}  // namespace nurvo::mp4read
