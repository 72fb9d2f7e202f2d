#pragma once
// Which program runs exports as a worker process: this program itself, when it is the recorder
// (whose "export" command is the worker).

#include <filesystem>
#include <optional>

namespace nurvo::service::exporter {

// Whether `program`'s file name without its extension, in lower case, is "nurvo" or "davive".
bool is_worker_program(const std::filesystem::path& program);

// The running executable when is_worker_program; none when the system cannot tell its path or
// it is another program (a test, a benchmark): exports then run in this process.
std::optional<std::filesystem::path> default_worker_program();

}  // namespace nurvo::service::exporter
