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
    BufferedFileWriter(OutputFile file, std::size_t capacity_bytes);
    BufferedFileWriter(std::unique_ptr<WritableFile> file, std::size_t capacity_bytes);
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
    std::size_t capacity_bytes_ = 0;
    std::size_t used_bytes_ = 0;
};

}  // namespace nurvo::os
