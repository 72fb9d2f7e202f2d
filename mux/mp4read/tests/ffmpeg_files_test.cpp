// Files from ffmpeg's own MP4 muxer (testdata/mp4read, made by
// scripts/tools/make-mp4read-fixtures) against what ffprobe read from them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "mux/mp4read/reader.h"

namespace nurvo::mp4read {
namespace {

// One "track" line of the fixture's probe table.
struct ProbedTrack {
    std::string codec_type;
    std::uint32_t timescale = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// One "packet" line; position is the byte offset in the file. The defaulted == compares all six
// fields.
struct ProbedPacket {
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::uint32_t duration = 0;
    bool keyframe = false;
    std::uint64_t position = 0;
    std::uint32_t size = 0;

    bool operator==(const ProbedPacket&) const = default;
};

struct Probe {
    std::vector<ProbedTrack> tracks;
    // Keyed by the track number written on each packet line.
    std::map<std::uint32_t, std::vector<ProbedPacket>> packets;  // per track, decode order
};

std::filesystem::path fixture(const std::string& name) {
    return nurvo::testing::source_dir() / "testdata" / "mp4read" / name;
}

// Reads lines of the form "track index codec_type timescale width height" and "packet track pts
// dts duration flag position size", ignoring lines of any other kind. Tracks keep line order and
// their index is discarded. A missing file yields an empty probe, which the size check in the test
// reports.
Probe load_probe(const std::string& name) {
    Probe probe;
    std::ifstream in(fixture(name));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "track") {
            ProbedTrack track;
            std::uint32_t index = 0;
            words >> index >> track.codec_type >> track.timescale >> track.width >> track.height;
            probe.tracks.push_back(track);
        } else if (kind == "packet") {
            std::uint32_t track = 0;
            ProbedPacket packet;
            std::string key;
            words >> track >> packet.pts >> packet.dts >> packet.duration >> key >>
                packet.position >> packet.size;
            // Only the flag "K" marks a keyframe.
            packet.keyframe = key == "K";
            probe.packets[track].push_back(packet);
        }
    }
    return probe;
}

// The moov payload of a small file, found among its top-level boxes.
std::vector<std::uint8_t> moov_of(const std::string& name) {
    const std::string bytes = nurvo::testing::read_file(fixture(name));
    const Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto moov = find_box(file, box_type("moov"));
    EXPECT_TRUE(moov.has_value()) << name;
    // Without a moov, the empty vector makes the later read fail instead of crashing here.
    return moov ? std::vector<std::uint8_t>(moov->begin(), moov->end())
                : std::vector<std::uint8_t>{};
}

// Rebuilds ffprobe-style timestamps from the table: dts starts at 0 and grows by each duration,
// and pts adds the composition offset. For example, durations of 512 with offsets of 1024 give
// (pts 1024, dts 0), then (1536, 512).
std::vector<ProbedPacket> as_packets(const Mp4SourceTrack& track) {
    std::vector<ProbedPacket> packets;
    std::int64_t dts = 0;
    for (const Mp4SourceSample& s : track.samples) {
        packets.push_back({dts + s.composition_offset, dts, s.duration, s.sync, s.offset, s.size});
        dts += s.duration;
    }
    return packets;
}

class FfmpegFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(FfmpegFiles, SampleTablesMatchFfprobe) {
    const std::string name = GetParam();
    const Probe probe = load_probe(name + ".packets");
    ASSERT_EQ(probe.tracks.size(), 2u) << "fixture table missing or changed";

    auto info = read_file(fixture(name + ".mp4"));
    ASSERT_TRUE(info.has_value()) << info.error().message;
    // Only the faststart layout puts moov ahead of mdat.
    EXPECT_EQ(info->moov_before_mdat, name == "faststart");
    EXPECT_EQ(info->major_brand, "isom");
    ASSERT_EQ(info->tracks.size(), 2u);

    const auto moov = moov_of(name + ".mp4");
    auto tracks = read_all_track_samples(moov);
    ASSERT_TRUE(tracks.has_value()) << tracks.error().message;
    ASSERT_EQ(tracks->size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        const ProbedTrack& expected = probe.tracks[i];
        const Mp4SourceTrack& track = (*tracks)[i];
        EXPECT_EQ(track.handler, expected.codec_type == "video" ? "vide" : "soun");
        EXPECT_EQ(track.timescale, expected.timescale);
        EXPECT_EQ(track.width, expected.width);
        EXPECT_EQ(track.height, expected.height);
        EXPECT_EQ(as_packets(track), probe.packets.at(i));

        const Mp4TrackInfo& summary = info->tracks[i];
        EXPECT_EQ(summary.codec, expected.codec_type == "video" ? "avc1" : "mp4a");
        EXPECT_EQ(summary.sample_count, track.samples.size());
        EXPECT_EQ(summary.media_timescale, expected.timescale);
        EXPECT_TRUE(summary.has_edit_list);
        // ffmpeg groups several samples per chunk: fewer chunks than samples.
        EXPECT_LT(summary.chunk_offsets.size(), track.samples.size());
        // The first sample sits at the start of the first chunk.
        EXPECT_EQ(summary.chunk_offsets.front(), track.samples.front().offset);
    }
    // sample_entry holds the whole box, so bytes 4 to 7, right after its 32-bit size, are its
    // type.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*tracks)[0].sample_entry.data()) + 4, 4),
              "avc1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*tracks)[1].sample_entry.data()) + 4, 4),
              "mp4a");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FfmpegFiles, ::testing::Values("default", "faststart"));

// A fragmented file's moov holds empty sample tables, so every count, duration and table comes
// back as zero or empty, and the moov precedes any media data.
TEST(FfmpegFragmentedFile, ReadsWithNoSamplesAndDurationZero) {
    auto info = read_file(fixture("fragmented.mp4"));
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_TRUE(info->moov_before_mdat);
    EXPECT_EQ(info->movie_duration, 0u);
    ASSERT_EQ(info->tracks.size(), 2u);
    for (const Mp4TrackInfo& track : info->tracks) {
        EXPECT_EQ(track.sample_count, 0u);
        EXPECT_EQ(track.media_duration, 0u);
        EXPECT_TRUE(track.chunk_offsets.empty());
    }
    auto tracks = read_all_track_samples(moov_of("fragmented.mp4"));
    ASSERT_TRUE(tracks.has_value()) << tracks.error().message;
    ASSERT_EQ(tracks->size(), 2u);
    EXPECT_TRUE((*tracks)[0].samples.empty());
    EXPECT_TRUE((*tracks)[1].samples.empty());
}

}  // namespace
}  // namespace nurvo::mp4read
