#include "export/run.h"

#include <fmt/format.h>

#include "core/os/file.h"
#include "export/os/worker_os.h"
#include "export/trim/copy_range.h"

namespace nurvo::exporter {

Result<Outcome> run_with(const Job& job, const ProgressCallback& progress, const PauseState& pause,
                         const CompactRun& compact, const OutputOpener& open_output) {
    const std::filesystem::path input = ::nurvo::os::path_from_utf8(job.input);
    const std::filesystem::path output = ::nurvo::os::path_from_utf8(job.output);
    if (same_target(input, output)) {
        return fail(same_file_text, ErrorKind::invalid_input);
    }
    if (job.mode == ExportMode::compact) {
        return compact(job, progress, pause, open_output);
    }
    Result<::nurvo::os::ReadableFile> clip = open_input(input);
    if (!clip) {
        return fail(std::move(clip.error()));
    }
    Result<trim::Copied> copied =
        trim::copy_range(*clip, output, job.start_ms, job.end_ms, progress, open_output);
    if (!copied) {
        return fail(std::move(copied.error()));
    }
    return Outcome{copied->bytes, copied->duration_ms, false, std::nullopt};
}

Result<::nurvo::os::ReadableFile> open_input(const std::filesystem::path& input) {
    Result<::nurvo::os::ReadableFile> file = ::nurvo::os::ReadableFile::open_regular(input);
    if (!file) {
        return fail(fmt::format("cannot open {}: {}", ::nurvo::os::path_to_utf8(input),
                                file.error().message),
                    file.error().kind);
    }
    return file;
}

bool same_target(const std::filesystem::path& input, const std::filesystem::path& output) {
    return input.lexically_normal() == output.lexically_normal() || os::same_file(input, output);
}

bool refuses_same_file(const Error& error) noexcept {
    return error.kind == ErrorKind::invalid_input && error.message == same_file_text;
}

}  // namespace nurvo::exporter
