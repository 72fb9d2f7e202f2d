#pragma once
// Test support: a written MP4's packet tables, as ffprobe shows them and as the MP4 reader reads
// them, in one shape so that they compare; and the check that ffprobe and a full ffmpeg decode
// find nothing wrong with a file. The tools are Linux programs: callers skip without them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "mux/mp4read/reader.h"

namespace nurvo::mux_testing {

struct ProbedPacket {
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::uint64_t size = 0;
    bool key = false;

    bool operator==(const ProbedPacket&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ProbedPacket& packet);

// ffprobe's packets per stream index, in file order. `options` go to ffprobe before the rest,
// e.g. "-ignore_editlist 1".
std::map<int, std::vector<ProbedPacket>> probe_packets(const std::filesystem::path& path,
                                                       const std::string& options = "");

// A track's samples as the reader gives them, in ticks from 0: what ffprobe shows with
// "-ignore_editlist 1".
std::vector<ProbedPacket> sample_packets(const mp4read::Mp4SourceTrack& track);

// ffprobe reads the file without a word and ffmpeg decodes every stream without an error.
void expect_clean(const std::filesystem::path& path);

}  // namespace nurvo::mux_testing
