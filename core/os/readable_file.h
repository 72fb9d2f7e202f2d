#pragma once
// A file opened for reading at chosen offsets. Others may keep writing, renaming or deleting it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "core/os/file_handle.h"
#include "core/support/result.h"

namespace nurvo::os {

class ReadableFile {
  public:
    ReadableFile() noexcept = default;
    static Result<ReadableFile> open(const std::filesystem::path& path);
    // Like open, but only a regular file on a disk: a folder, device, pipe or socket (links
    // followed) fails with ErrorKind::invalid_input, and opening never waits for a pipe's
    // other end.
    static Result<ReadableFile> open_regular(const std::filesystem::path& path);

    bool is_open() const noexcept;
    Result<std::uint64_t> size() const;
    // Fills `bytes` from `offset`. A file that ends first gives the "unexpected end of file"
    // error.
    Result<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    // One read from `offset`: how many bytes it gave, 0 at or past the end of the file.
    Result<std::size_t> read_some_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    void close() noexcept;

  private:
    explicit ReadableFile(FileHandle file) noexcept : file_(std::move(file)) {}

    FileHandle file_;
};

inline constexpr const char* end_of_file_message = "unexpected end of file";

}  // namespace nurvo::os
