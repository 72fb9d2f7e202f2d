#pragma once
// Copying a file's content into a file being written (imports, whole-clip exports).

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/os/file.h"
#include "core/support/result.h"

namespace nurvo::service {

// Writes the whole content of the regular file `source` into `output` in 1 MiB pieces: the
// number of bytes. A pipe, device or folder fails at once with "not a regular file". When
// `stopped` is given and answers true before a piece, the copy ends there and fails with
// "cancelled". `output` stays open.
Result<std::uint64_t> copy_file_into(const std::filesystem::path& source, os::OutputFile& output,
                                     const std::function<bool()>& stopped = nullptr);

}  // namespace nurvo::service
