/*
 * Brings two views of an MP4's packets into one ProbedPacket shape so tests can compare them:
 * probe_packets parses ffprobe's CSV packet listing per stream, and sample_packets rebuilds pts
 * and dts from the reader's sample durations and composition offsets. expect_clean runs ffprobe
 * and a full ffmpeg decode and expects both to exit 0 and print nothing. Failures are reported
 * through gtest, not through return values.
 */
#include "mux/testing/probed_packets.h"

#include <gtest/gtest.h>

#include <sstream>

#include "mux/testing/tools.h"

namespace nurvo::mux_testing {

std::ostream& operator<<(std::ostream& out, const ProbedPacket& packet) {
    return out << "{pts " << packet.pts << ", dts " << packet.dts << ", size " << packet.size
               << (packet.key ? ", key}" : "}");
}

std::map<int, std::vector<ProbedPacket>> probe_packets(const std::filesystem::path& path,
                                                       const std::string& options) {
    auto run = run_tool("ffprobe -v error " + options +
                        " -show_entries packet=stream_index,pts,dts,size,flags -of csv=p=0 " +
                        shell_quoted(path.string()));
    // A failed run is recorded as a test failure, but parsing goes on over empty output, so the
    // caller gets an empty map.
    EXPECT_TRUE(run && run->exit_code == 0);
    std::map<int, std::vector<ProbedPacket>> table;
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
        // A field that is not a number, such as N/A, makes stoi or stoll throw; any flags string
        // starting with K counts as a keyframe.
        table[std::stoi(stream)].push_back(
            {std::stoll(pts), std::stoll(dts), std::stoull(size), flags.starts_with("K")});
    }
    return table;
}

std::vector<ProbedPacket> sample_packets(const mp4read::Mp4SourceTrack& track) {
    std::vector<ProbedPacket> packets;
    // Decode times accumulate from 0 by each sample's duration, and pts adds the composition
    // offset: durations 512, 512 with offsets 1024, 0 give {pts 1024, dts 0} and {pts 512, dts
    // 512}.
    std::int64_t dts = 0;
    for (const mp4read::Mp4SourceSample& sample : track.samples) {
        packets.push_back({dts + sample.composition_offset, dts, sample.size, sample.sync});
        dts += sample.duration;
    }
    return packets;
}

void expect_clean(const std::filesystem::path& path) {
    const std::string quoted = shell_quoted(path.string());
    auto probe =
        run_tool("ffprobe -v error -show_format -show_streams " + quoted + " 2>&1 >/dev/null");
    // ASSERT_TRUE returns only from this function when the shell could not start.
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->exit_code, 0);
    EXPECT_EQ(probe->output, "") << "ffprobe";
    auto decode =
        run_tool("ffmpeg -nostdin -v error -xerror -i " + quoted + " -map 0 -f null - 2>&1");
    ASSERT_TRUE(decode);
    EXPECT_EQ(decode->exit_code, 0);
    EXPECT_EQ(decode->output, "") << "ffmpeg decode";
}

}  // namespace nurvo::mux_testing
