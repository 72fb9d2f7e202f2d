#pragma once
// Whole-file reads of files a user or another program may replace: settings, the library file,
// the games list, crash reports. Only a regular file is read, never waiting for a pipe's writer
// and never reading past a limit far above any real file of that kind, so a pipe, a device or a
// huge file in its place gives an error at once instead of a hang or an exhausted memory.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/support/result.h"

namespace nurvo::os {

inline constexpr std::uint64_t mebibyte = 1024 * 1024;

// The whole content of the regular file at `path` (links followed). A missing file or folder
// on the path is ErrorKind::not_found; a folder, pipe, device or socket fails with "not a
// regular file", a file of more than `limit` bytes with "larger than {limit in MiB} MiB", both
// ErrorKind::invalid_input.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace nurvo::os
