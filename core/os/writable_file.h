#pragma once
// The media writers' view of the file they create and fill (clip files, session files): an
// interface, so that a writer learns how far a failed write got and tests can stand in a file
// that fails where they want it to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "core/support/result.h"

namespace nurvo::os {

class WritableFile {
  public:
    virtual ~WritableFile() = default;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    // Writes all of `bytes` at the write position. After a failure part of them may be in the
    // file: position() tells how much.
    virtual Result<void> write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<std::uint64_t> position() const = 0;
    virtual Result<void> seek(std::uint64_t offset) = 0;
    // Cuts the file to `size` bytes; the write position stays.
    virtual Result<void> truncate(std::uint64_t size) = 0;
    // Forces the written data to the disk.
    virtual Result<void> sync() = 0;
    // Starts writing a range to the disk without waiting (see OutputFile::start_writeback); a
    // file that cannot does nothing.
    virtual Result<void> start_writeback(std::uint64_t /*offset*/, std::uint64_t /*length*/) {
        return {};
    }
    virtual Result<void> close() = 0;
    // Where the open file is now (see OutputFile::current_path); none for a file that cannot
    // tell.
    virtual std::optional<std::filesystem::path> current_path() const { return std::nullopt; }

  protected:
    WritableFile() = default;
};

// Creates (or empties) the file at a path for writing.
using FileCreator =
    std::function<Result<std::unique_ptr<WritableFile>>(const std::filesystem::path& path)>;

class OutputFile;

// The file system's files: an OutputFile behind the interface.
std::unique_ptr<WritableFile> as_writable(OutputFile file);
Result<std::unique_ptr<WritableFile>> create_disk_file(const std::filesystem::path& path);

}  // namespace nurvo::os
