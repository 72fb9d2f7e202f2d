// Clips from our own clip writer, read back and compared with ffprobe's packet table.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "mux/clip/clip_writer.h"
#include "mux/mp4read/reader.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/tools.h"

namespace nurvo::mp4read {
namespace {

using mux_testing::FixtureClip;
using mux_testing::FixturePacket;

struct Packet {
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::uint64_t size = 0;
    bool key = false;

    bool operator==(const Packet&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Packet& p) {
    return out << "{pts " << p.pts << ", dts " << p.dts << ", size " << p.size
               << (p.key ? ", key}" : "}");
}

// The fixture's samples as a clip: video as it is, audio from its first whole frame on.
std::filesystem::path write_fixture_clip(const FixtureClip& fixture,
                                         const std::filesystem::path& path) {
    ring::VideoFormat format;
    std::vector<ring::ClipSample> video;
    std::map<std::uint32_t, ring::ClipAudioTrack> audio;
    for (const auto& track : fixture.tracks) {
        if (track.audio) {
            audio[track.index] = ring::ClipAudioTrack{
                track.config, {}, "", track.timescale, track.bitrate, 0, track.channels};
        } else {
            format = ring::VideoFormat{track.config, 33'333, track.width, track.height};
        }
    }
    for (const FixturePacket& p : fixture.packets) {
        const ring::ClipSample sample{fixture.payload(p), static_cast<std::uint32_t>(p.duration),
                                      static_cast<std::int32_t>(p.pts - p.dts), p.keyframe};
        if (!fixture.tracks.at(p.track).audio) {
            video.push_back(sample);
        } else if (p.pts >= 0) {
            audio[p.track].samples.push_back(sample);
        }
    }
    std::vector<ring::ClipAudioTrack> audio_tracks;
    for (auto& [index, track] : audio) {
        audio_tracks.push_back(std::move(track));
    }
    auto stats = clip::write_clip_file(path, {format, video, audio_tracks});
    EXPECT_TRUE(stats.has_value()) << stats.error().message;
    return path;
}

std::map<int, std::vector<Packet>> probe(const std::filesystem::path& path) {
    auto run = mux_testing::run_tool(
        "ffprobe -v error -ignore_editlist 1 -show_entries packet=stream_index,pts,dts,size,flags "
        "-of csv=p=0 " +
        mux_testing::shell_quoted(path.string()));
    EXPECT_TRUE(run && run->exit_code == 0);
    std::map<int, std::vector<Packet>> table;
    std::istringstream lines(run ? run->output : "");
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string stream, pts, dts, size, flags;
        std::getline(fields, stream, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        table[std::stoi(stream)].push_back(
            {std::stoll(pts), std::stoll(dts), std::stoull(size), flags.starts_with("K")});
    }
    return table;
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
    EXPECT_TRUE(info->moov_before_mdat);

    const std::string bytes = nurvo::testing::read_file(path);
    const Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto moov = find_box(file, box_type("moov"));
    ASSERT_TRUE(moov.has_value());
    auto tracks = read_all_track_samples(*moov);
    ASSERT_TRUE(tracks.has_value()) << tracks.error().message;
    const auto probed = probe(path);
    ASSERT_EQ(tracks->size(), fixture.tracks.size());
    ASSERT_EQ(probed.size(), tracks->size());
    for (std::size_t i = 0; i < tracks->size(); ++i) {
        std::vector<Packet> read;
        std::int64_t dts = 0;
        for (const Mp4SourceSample& s : (*tracks)[i].samples) {
            read.push_back({dts + s.composition_offset, dts, s.size, s.sync});
            dts += s.duration;
        }
        EXPECT_EQ(read, probed.at(static_cast<int>(i))) << "track " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ClipFile, ::testing::Values("bframes", "two_audio"));

}  // namespace
}  // namespace nurvo::mp4read
