#pragma once
// The stream copy: a time range of an MP4 file cut into a new one without decoding. Per video
// and audio track it keeps the samples from the sync sample at or before the start to the last
// one presented before the end, hides what lies before the start with an edit list, and writes
// ftyp, moov, mdat with the samples copied byte for byte.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/os/readable_file.h"
#include "core/support/result.h"
#include "export/output_opener.h"
#include "export/trim/cut.h"

namespace nurvo::exporter::trim {

struct Copied {
    std::uint64_t bytes = 0;        // the whole output file
    std::uint64_t duration_ms = 0;  // its longest track
};

// The source's movie: mvhd and every track's sample table. Fails with "no moov box", "moov too
// large" (over 256 MiB), "missing mvhd", "bad mvhd", the reader's "unsupported or damaged
// track", or the file system's error.
Result<SourceMovie> read_source(const std::filesystem::path& input);
// The same through the source opened already.
Result<SourceMovie> read_source(const ::nurvo::os::ReadableFile& input);

// "the clip file is cut short: it ends after {} bytes, but its media data needs {}".
std::string cut_short_text(std::uint64_t file_bytes, std::uint64_t needed_bytes);

// Writes the range into `output`, opened with `open_output` (by default created, or emptied when
// it exists). Progress rises in steps of a little over 1 % of the bytes and ends with 1.0. A kept
// sample that runs past the end of the source (a file cut short) fails with the text above before
// the output is opened and before any buffer grows to the sample's size. On failure the output
// may be left incomplete.
Result<Copied> copy_range(const std::filesystem::path& input, const std::filesystem::path& output,
                          std::uint64_t start_ms, std::optional<std::uint64_t> end_ms,
                          const std::function<void(float)>& progress,
                          const OutputOpener& open_output = create_output);
// The same from the source opened already: everything is read through that one open file, so a
// rename or removal of its name while the copy runs changes nothing.
Result<Copied> copy_range(const ::nurvo::os::ReadableFile& input,
                          const std::filesystem::path& output, std::uint64_t start_ms,
                          std::optional<std::uint64_t> end_ms,
                          const std::function<void(float)>& progress,
                          const OutputOpener& open_output = create_output);

}  // namespace nurvo::exporter::trim
