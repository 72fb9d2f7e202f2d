#pragma once
// How the worker process writes its job's output: through a temporary file of its own beside
// the output, put in place only when the job succeeded, so that a failed job never removes or
// damages a file it did not create.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/os/file.h"
#include "core/support/result.h"
#include "export/job.h"
#include "export/pause_state.h"
#include "export/run.h"

namespace nurvo::exporter {

inline constexpr const char* not_a_file_text = "the output is not a regular file";

// "{output's name}.{pid}.partial" beside the output, then "….{pid}-{n}.partial". The name never
// ends in ".mp4", so no folder scan takes it for a clip; the writers are told the format.
std::filesystem::path worker_temporary_name(const std::filesystem::path& output,
                                            std::uint32_t process_id, unsigned attempt);

// The worker's process id in a name of the form above; none for any other name.
std::optional<std::uint32_t> worker_temporary_process(std::string_view file_name);

// The worker temporaries in `folder` (names of the form above), with their workers' ids.
struct FoundTemporary {
    std::filesystem::path path;
    std::uint32_t process_id = 0;
};
std::vector<FoundTemporary> find_worker_temporaries(const std::filesystem::path& folder);

// Removes the temporaries that the worker `process_id` made for `output`; true when all went.
bool remove_worker_temporaries(const std::filesystem::path& output, std::uint32_t process_id);

// The temporary a worker writes through while it exists, so that every road that ends the
// process (a failure, the parent gone, a signal) can remove it first. Placing and removing
// exclude each other: a removal never races the rename that puts the file in place.
class OwnedTemporary {
  public:
    // Creates `temporary` exclusively (an existing file is never taken over) and holds it. The
    // creation and the hold are one step under the lock remove() takes, so a process ended
    // meanwhile removes the new file instead of missing it.
    Result<void> create(const std::filesystem::path& temporary);
    // Renames the held temporary over `output` and lets it go.
    Result<void> place(const std::filesystem::path& output);
    // Removes the held temporary, if any, and lets it go. Safe from any thread.
    void remove() noexcept;
    // remove(), for a road that ends the process right after (a signal, the parent gone): from
    // then on ended() is true, so the job's thread, whose opens and placing now fail, leaves the
    // exit and its status to that road.
    void end() noexcept;
    bool ended() const noexcept;
    // Opens the held temporary for writing, emptied, when `path` names it; never creates a file.
    // Under the lock remove() takes: an open that comes first keeps writing to a file whose name
    // the removal then takes away; one that comes after fails and brings no name back.
    Result<::nurvo::os::OutputFile> open(const std::filesystem::path& path);

  private:
    void remove_held() noexcept;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> temporary_;
    bool ended_ = false;
};

// Runs `job` into a new temporary file (created exclusively, so it is the worker's own) and
// renames it over the job's output on success; on any failure only that temporary is removed.
// Refuses before touching anything an output that is the input, or that exists and is not a
// regular file (a folder, a device, a link). `compact` runs a compact job (see run_with);
// `owned` holds the temporary while it exists, and the job's writers open it through `owned`.
Result<Outcome> run_into_output(const Job& job, const ProgressCallback& progress,
                                const PauseState& pause, const CompactRun& compact,
                                OwnedTemporary& owned);

}  // namespace nurvo::exporter
