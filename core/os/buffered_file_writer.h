#pragma once
// A write buffer in front of an OutputFile: small writes gather in the buffer, and a write that
// would not fit goes straight to the file once the buffer is flushed, so large payloads are not
// copied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/os/file.h"
#include "core/os/writable_file.h"
#include "core/support/byte_sink.h"

namespace nurvo::os {

class BufferedFileWriter final : public ByteSink {
  public:
    // With `writeback_step_bytes` (for files written front to back only), every time that many
    // bytes more have gone to the file the writer starts their way to the disk at once, so the
    // disk works while the rest is written and the final sync waits for little.
    BufferedFileWriter(OutputFile file, std::size_t capacity_bytes);
    BufferedFileWriter(std::unique_ptr<WritableFile> file, std::size_t capacity_bytes,
                       std::uint64_t writeback_step_bytes = 0);
    ~BufferedFileWriter() override = default;  // unflushed bytes are dropped: flush() first
    BufferedFileWriter(BufferedFileWriter&&) noexcept = default;
    BufferedFileWriter& operator=(BufferedFileWriter&&) noexcept = default;
    BufferedFileWriter(const BufferedFileWriter&) = delete;
    BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;

    Result<void> write(std::span<const std::uint8_t> bytes) override;
    Result<void> flush();
    // Flushes, forces the data to disk and closes the file.
    Result<void> finish();

    WritableFile& file() noexcept { return *file_; }

  private:
    std::unique_ptr<WritableFile> file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    Result<void> write_to_file(std::span<const std::uint8_t> bytes);

    std::size_t capacity_bytes_ = 0;
    std::size_t used_bytes_ = 0;
    std::uint64_t writeback_step_bytes_ = 0;
    std::uint64_t file_bytes_ = 0;      // written to the file so far
    std::uint64_t writeback_from_ = 0;  // where the range not yet started begins
};

}  // namespace nurvo::os
