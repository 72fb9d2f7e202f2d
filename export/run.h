#pragma once
// Running one export job on the calling thread: the dispatcher that the worker process and the
// in-process export both use.

#include <filesystem>
#include <functional>

#include "core/os/readable_file.h"
#include "core/support/result.h"
#include "export/job.h"
#include "export/output_opener.h"
#include "export/pause_state.h"

namespace nurvo::exporter {

// Receives progress fractions from 0 to 1 on the exporting thread; every successful run ends
// with exactly 1.0.
using ProgressCallback = std::function<void(float)>;

inline constexpr const char* same_file_text = "the output file is the input file";

// Full: the range's samples copied as they are; compact: re-encoded within the job's byte
// limit. A job whose output is its input (the same path, or the same file by identity) fails
// with "the output file is the input file" before anything is touched. Never writes to standard
// output. Defined beside the re-encode (transcode.cpp), so that only programs that link it in
// call it.
Result<Outcome> run(const Job& job, const ProgressCallback& progress, const PauseState& pause);

// The job's input, opened for the whole job: an export reads its clip only through this one open
// file, so renaming or removing the clip while the job runs changes nothing. A failure names the
// file: "cannot open {path}: {reason}".
Result<::nurvo::os::ReadableFile> open_input(const std::filesystem::path& input);

// Whether the two paths name one file: the same path, or the same file by identity.
bool same_target(const std::filesystem::path& input, const std::filesystem::path& output);

// How a compact job runs: `transcode` where the re-encode is linked in. It opens the files it
// writes at the job's output with the opener it is given.
using CompactRun = std::function<Result<Outcome>(const Job&, const ProgressCallback&,
                                                 const PauseState&, const OutputOpener&)>;

// run, with `compact` running the compact jobs, and every file written at the job's output
// opened with `open_output`.
Result<Outcome> run_with(const Job& job, const ProgressCallback& progress, const PauseState& pause,
                         const CompactRun& compact,
                         const OutputOpener& open_output = create_output);

// The failure above, which must not lead to deleting the output (it is the input).
bool refuses_same_file(const Error& error) noexcept;

}  // namespace nurvo::exporter
