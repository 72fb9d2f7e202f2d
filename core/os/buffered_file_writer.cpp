#include "core/os/buffered_file_writer.h"

#include <cstring>
#include <utility>

namespace nurvo::os {

BufferedFileWriter::BufferedFileWriter(OutputFile file, std::size_t capacity_bytes)
    : BufferedFileWriter(as_writable(std::move(file)), capacity_bytes) {}

BufferedFileWriter::BufferedFileWriter(std::unique_ptr<WritableFile> file,
                                       std::size_t capacity_bytes)
    : file_(std::move(file)),
      buffer_(new std::uint8_t[capacity_bytes > 0 ? capacity_bytes : 1]),
      capacity_bytes_(capacity_bytes > 0 ? capacity_bytes : 1) {}

Result<void> BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > capacity_bytes_ - used_bytes_) {
        if (Result<void> flushed = flush(); !flushed) {
            return flushed;
        }
        if (bytes.size() >= capacity_bytes_) {
            return file_->write_all(bytes);
        }
    }
    if (!bytes.empty()) {
        std::memcpy(buffer_.get() + used_bytes_, bytes.data(), bytes.size());
        used_bytes_ += bytes.size();
    }
    return {};
}

Result<void> BufferedFileWriter::flush() {
    if (used_bytes_ == 0) {
        return {};
    }
    Result<void> written =
        file_->write_all(std::span<const std::uint8_t>(buffer_.get(), used_bytes_));
    used_bytes_ = 0;  // after a failure the file is abandoned; do not write these bytes twice
    return written;
}

Result<void> BufferedFileWriter::finish() {
    if (Result<void> flushed = flush(); !flushed) {
        return flushed;
    }
    if (Result<void> synced = file_->sync(); !synced) {
        return synced;
    }
    return file_->close();
}

}  // namespace nurvo::os
