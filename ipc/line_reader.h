#pragma once
// Reads lines off a Stream through one fixed buffer. Bytes after a line feed stay buffered for
// the next line, so lines written back to back are read one after the other.

#include <cstddef>
#include <memory>
#include <string>

#include "core/support/result.h"
#include "ipc/stream.h"

namespace nurvo::ipc {

class LineReader {
  public:
    static constexpr std::size_t buffer_bytes = 8192;

    explicit LineReader(Stream& stream);

    // Replaces `line` with the bytes up to and including the next line feed, but never more
    // than `max_bytes`. At the end of the stream the bytes read so far form the line, even
    // without a line feed; an empty line means the stream has ended.
    Result<void> read_line(std::string& line, std::size_t max_bytes, Deadline deadline);

  private:
    Stream& stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace nurvo::ipc
