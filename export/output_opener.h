#pragma once
// How an export opens the file it writes. By default it creates the file or empties the one
// already there; the worker opens its own temporary instead through the hold that removes it, so
// that a name removed while the process ends is never made again by a writer still running.

#include <filesystem>
#include <functional>

#include "core/os/file.h"
#include "core/support/result.h"

namespace nurvo::exporter {

// Opens the file at the path for writing from its start, emptied.
using OutputOpener =
    std::function<Result<::nurvo::os::OutputFile>(const std::filesystem::path& path)>;

// Creates the file at the path, or empties the file already there.
inline Result<::nurvo::os::OutputFile> create_output(const std::filesystem::path& path) {
    return ::nurvo::os::OutputFile::create(path);
}

}  // namespace nurvo::exporter
