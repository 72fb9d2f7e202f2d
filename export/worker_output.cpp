#include "export/worker_output.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/process_id.h"

namespace nurvo::exporter {

namespace {

// Names tried before giving up on finding a free temporary name.
constexpr unsigned temporary_attempts = 100;

Result<std::filesystem::path> create_own_temporary(const std::filesystem::path& output) {
    const std::uint32_t pid = os::current_process_id();
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path candidate = worker_temporary_name(output, pid, attempt);
        Result<os::OutputFile> created = os::OutputFile::create_new(candidate);
        if (created) {
            if (Result<void> closed = created->close(); !closed) {
                std::ignore = os::remove_file(candidate);
                return fail(std::move(closed.error()));
            }
            return candidate;
        }
        if (created.error().kind != ErrorKind::already_exists ||
            attempt + 1 >= temporary_attempts) {
            return fail(
                fmt::format("cannot create a file beside the output: {}", created.error().message),
                created.error().kind);
        }
    }
}

}  // namespace

std::filesystem::path worker_temporary_name(const std::filesystem::path& output,
                                            std::uint32_t process_id, unsigned attempt) {
    std::string name = os::path_to_utf8(output.filename());
    name += attempt == 0 ? fmt::format(".{}.partial.mp4", process_id)
                         : fmt::format(".{}-{}.partial.mp4", process_id, attempt + 1);
    return output.parent_path() / os::path_from_utf8(name);
}

Result<Outcome> run_into_output(const Job& job, const ProgressCallback& progress,
                                const PauseState& pause, const CompactRun& compact) {
    const std::filesystem::path input = os::path_from_utf8(job.input);
    const std::filesystem::path output = os::path_from_utf8(job.output);
    if (same_target(input, output)) {
        return fail(same_file_text, ErrorKind::invalid_input);
    }
    if (Result<os::FileInfo> existing = os::metadata_no_follow(output);
        existing && existing->type != os::FileType::file) {
        return fail(not_a_file_text, ErrorKind::invalid_input);
    }
    Result<std::filesystem::path> temporary = create_own_temporary(output);
    if (!temporary) {
        return fail(std::move(temporary.error()));
    }
    Job into_temporary = job;
    into_temporary.output = os::path_to_utf8(*temporary);
    Result<Outcome> outcome = run_with(into_temporary, progress, pause, compact);
    if (!outcome) {
        std::ignore = os::remove_file(*temporary);
        return outcome;
    }
    if (Result<void> placed = os::rename_replacing(*temporary, output); !placed) {
        std::ignore = os::remove_file(*temporary);
        return fail(fmt::format("cannot put the export in place: {}", placed.error().message),
                    placed.error().kind);
    }
    return outcome;
}

}  // namespace nurvo::exporter
