#pragma once
// How the worker process writes its job's output: through a temporary file of its own beside
// the output, put in place only when the job succeeded, so that a failed job never removes or
// damages a file it did not create.

#include <cstdint>
#include <filesystem>

#include "core/support/result.h"
#include "export/job.h"
#include "export/pause_state.h"
#include "export/run.h"

namespace nurvo::exporter {

inline constexpr const char* not_a_file_text = "the output is not a regular file";

// "{output's name}.{pid}.partial.mp4" beside the output, then "….{pid}-{n}.partial.mp4".
std::filesystem::path worker_temporary_name(const std::filesystem::path& output,
                                            std::uint32_t process_id, unsigned attempt);

// Runs `job` into a new temporary file (created exclusively, so it is the worker's own) and
// renames it over the job's output on success; on any failure only that temporary is removed.
// Refuses before touching anything an output that is the input, or that exists and is not a
// regular file (a folder, a device, a link). `compact` runs a compact job (see run_with).
Result<Outcome> run_into_output(const Job& job, const ProgressCallback& progress,
                                const PauseState& pause, const CompactRun& compact);

}  // namespace nurvo::exporter
