/*
 * Buffers small writes and passes larger ones straight to a WritableFile, in the order they were
 * given. write() adds bytes to buffer_ or flushes first when they would not fit. flush() and
 * write() both send bytes through write_to_file, which counts them and, when a writeback step is
 * set, starts writeback of each finished stretch. finish() must come last: it flushes, syncs and
 * closes.
 */
#include "core/os/buffered_file_writer.h"

#include <cstring>
#include <utility>

namespace nurvo::os {

// Delegates to the WritableFile constructor with the OutputFile converted by as_writable and no
// writeback step.
BufferedFileWriter::BufferedFileWriter(OutputFile file, std::size_t capacity_bytes)
    : BufferedFileWriter(as_writable(std::move(file)), capacity_bytes) {}

// A capacity of 0 becomes 1, so the buffer always has room and capacity_bytes_ - used_bytes_ never
// wraps.
BufferedFileWriter::BufferedFileWriter(std::unique_ptr<WritableFile> file,
                                       std::size_t capacity_bytes,
                                       std::uint64_t writeback_step_bytes)
    : file_(std::move(file)),
      buffer_(new std::uint8_t[capacity_bytes > 0 ? capacity_bytes : 1]),
      capacity_bytes_(capacity_bytes > 0 ? capacity_bytes : 1),
      writeback_step_bytes_(writeback_step_bytes) {}

Result<void> BufferedFileWriter::write_to_file(std::span<const std::uint8_t> bytes) {
    if (Result<void> written = file_->write_all(bytes); !written) {
        return written;
    }
    file_bytes_ += bytes.size();
    // With a step of 4096, writes of 3000 and then 2000 bytes start writeback of [0, 5000) and
    // move writeback_from_ to 5000.
    if (writeback_step_bytes_ > 0 && file_bytes_ - writeback_from_ >= writeback_step_bytes_) {
        // Only a hint: a file that refuses it is still synced in full by finish.
        (void)file_->start_writeback(writeback_from_, file_bytes_ - writeback_from_);
        writeback_from_ = file_bytes_;
    }
    return {};
}

Result<void> BufferedFileWriter::write(std::span<const std::uint8_t> bytes) {
    // The buffer is flushed before any direct write, which keeps the bytes in order. With capacity
    // 8 and 5 bytes used, a 4-byte write flushes and is then buffered, while an 8-byte write goes
    // straight to the file.
    if (bytes.size() > capacity_bytes_ - used_bytes_) {
        if (Result<void> flushed = flush(); !flushed) {
            return flushed;
        }
        if (bytes.size() >= capacity_bytes_) {
            return write_to_file(bytes);
        }
    }
    // This skips memcpy for an empty span, whose data pointer may be null.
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
    Result<void> written = write_to_file(std::span<const std::uint8_t>(buffer_.get(), used_bytes_));
    used_bytes_ = 0;  // after a failure the file is abandoned; do not write these bytes twice
    return written;
}

Result<void> BufferedFileWriter::finish() {
    if (Result<void> flushed = flush(); !flushed) {
        return flushed;
    }
    // Each step runs only if the one before it succeeded, so a failed flush or sync returns
    // without closing the file.
    if (Result<void> synced = file_->sync(); !synced) {
        return synced;
    }
    return file_->close();
}

}  // namespace nurvo::os
