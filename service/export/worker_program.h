#pragma once
// Which program runs exports as a worker process: the recorder's own "export" command, or the
// same command in "nurvo-export" beside it (built where the recorder's libraries take long to
// load: the worker then loads only what an export uses).

#include <filesystem>
#include <optional>

namespace nurvo::service::exporter {

// Whether `program`'s file name without its extension, in lower case, is "nurvo", "davive" or
// the Linux build's recorder "nurvo-recorder".
bool is_worker_program(const std::filesystem::path& program);

// For the recorder `program`: "nurvo-export" (with the recorder's extension) beside it when that
// is a regular file, else `program` itself.
std::filesystem::path worker_beside(const std::filesystem::path& program);

// worker_beside the running executable when is_worker_program; none when the system cannot tell
// its path or it is another program (a test, a benchmark): exports then run in this process.
std::optional<std::filesystem::path> default_worker_program();

}  // namespace nurvo::service::exporter
