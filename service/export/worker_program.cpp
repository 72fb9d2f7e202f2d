/*
 * Decides by the lower-cased stem whether an executable is the recorder and, if so, prefers the
 * separate export worker beside it; default_worker_program chains the two and gives nothing for
 * any other program.
 */
#include "service/export/worker_program.h"

#include "core/os/executable_path.h"
#include "core/os/file.h"
#include "core/support/program_files.h"

namespace nurvo::service::exporter {

bool is_worker_program(const std::filesystem::path& program) {
    std::string name = os::path_to_utf8(program.stem());
    // Only ASCII letters are lowered, byte by byte; other bytes of the UTF-8 name stay as they
    // are.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name == "nurvo" || name == "davive" || name == program_files::recorder;
}

std::filesystem::path worker_beside(const std::filesystem::path& program) {
    std::filesystem::path worker =
        program.parent_path() / os::path_from_utf8(program_files::export_worker);
    // The recorder's extension is appended: beside Nurvo.exe the worker is nurvo-export.exe.
    worker += program.extension();
    std::error_code error;
    // An error from the check counts as not a file, so the recorder itself is used.
    return std::filesystem::is_regular_file(worker, error) ? worker : program;
}

std::optional<std::filesystem::path> default_worker_program() {
    std::optional<std::filesystem::path> program = os::executable_path();
    if (!program || !is_worker_program(*program)) {
        return std::nullopt;
    }
    return worker_beside(*program);
}

}  // namespace nurvo::service::exporter
