#pragma once
// A file opened for reading at chosen offsets. Others may keep writing, renaming or deleting it.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/support/result.h"

namespace nurvo::os {

class ReadableFile {
  public:
    ReadableFile() noexcept = default;
    ~ReadableFile();
    ReadableFile(ReadableFile&& other) noexcept;
    ReadableFile& operator=(ReadableFile&& other) noexcept;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    static Result<ReadableFile> open(const std::filesystem::path& path);

    bool is_open() const noexcept;
    Result<std::uint64_t> size() const;
    // Fills `bytes` from `offset`. A file that ends first gives the "unexpected end of file"
    // error.
    Result<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
    void close() noexcept;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

inline constexpr const char* end_of_file_message = "unexpected end of file";

}  // namespace nurvo::os
