#pragma once
// A file written from its start: created, or emptied when it exists. Writes land at the current
// position, which seek moves, so a header can be patched after the body is written.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::os {

class WritableFile {
  public:
    WritableFile() noexcept = default;
    ~WritableFile();
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;

    // Creates the file, truncating one that exists. Others may read it while it is open.
    static Result<WritableFile> create(const std::filesystem::path& path);

    bool is_open() const noexcept;
    // Writes all of `bytes` at the current position, continuing partial writes.
    Result<void> write_all(std::span<const std::uint8_t> bytes);
    Result<void> write_all(std::string_view bytes) {
        return write_all(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // Moves the position to `offset` bytes from the start.
    Result<void> seek(std::uint64_t offset);
    // Forces the written data to the storage device (fsync, FlushFileBuffers), so it survives a
    // crash or power loss from the moment this returns.
    Result<void> flush_to_disk();
    void close() noexcept;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace nurvo::os
