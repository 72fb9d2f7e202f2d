// nurvo-export: the recorder's "export" command as a program of its own, started by the
// recorder for each export that needs a worker. The recorder links the desktop libraries (GTK,
// WebKitGTK: about 250 shared objects), and the re-encode links FFmpeg's decoders, encoders
// and scalers; loading either takes longer than a stream copy of a clip. This program is the
// stream copy alone, on our own MP4 code: a compact job, which may need the re-encode, is
// handed to nurvo-reencode beside it, which takes over this process (its id, its pipes).
//
// usage: nurvo-export export JOB
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/os/replace_process.h"
#include "core/support/program_files.h"
#include "export/event.h"
#include "export/job.h"
#include "export/worker.h"

namespace {

using namespace nurvo;

bool is_compact(std::string_view job_text) {
    const Result<exporter::Job> job = exporter::parse_job(job_text);
    return job && job->mode == exporter::ExportMode::compact;
}

// Only reached when the hand-over failed: compact jobs never run here.
Result<exporter::Outcome> no_reencode(const exporter::Job&, const exporter::ProgressCallback&,
                                      const exporter::PauseState&, const exporter::OutputOpener&) {
    return fail("this program has no re-encode");
}

[[noreturn]] void hand_to_reencode(std::string_view job_text) {
    const std::optional<std::filesystem::path> program =
        os::program_beside(program_files::reencode_worker);
    Error error{"cannot find this program's folder"};
    if (program) {
        const std::array<std::string, 3> arguments{std::string(program_files::reencode_worker),
                                                   "export", std::string(job_text)};
        error = os::replace_process(*program, arguments);
    }
    exporter::emit(exporter::ExportEvent{exporter::ExportEvent::Error{error.message}});
    exporter::end_worker(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "export") {
        std::fputs("usage: nurvo-export export JOB\n", stderr);
        return 2;
    }
    if (is_compact(argv[2])) {
        hand_to_reencode(argv[2]);
    }
    exporter::end_worker(exporter::worker_main(argv[2], no_reencode));
}
