/*
 * Fills lines from a Stream through one reusable buffer; begin_ and end_ mark the unread bytes,
 * which survive between calls.
 */
#include "ipc/line_reader.h"

#include <algorithm>
#include <cstring>

namespace nurvo::ipc {

LineReader::LineReader(Stream& stream)
    : stream_(stream), buffer_(std::make_unique_for_overwrite<char[]>(buffer_bytes)) {}

Result<void> LineReader::read_line(std::string& line, std::size_t max_bytes, Deadline deadline) {
    line.clear();
    while (line.size() < max_bytes) {
        if (begin_ == end_) {
            // Refills only once every buffered byte is used, so bytes left after a line feed are
            // served first.
            auto filled = stream_.read(std::span<char>(buffer_.get(), buffer_bytes), deadline);
            if (!filled) {
                return fail(std::move(filled.error()));
            }
            // End of stream: whatever was appended so far stays as the line, possibly empty.
            if (*filled == 0) {
                return {};
            }
            begin_ = 0;
            end_ = *filled;
        }
        // Never scans past max_bytes: with 10 bytes buffered, max_bytes 4 and an empty line, only
        // 4 are looked at.
        const std::size_t wanted = std::min(end_ - begin_, max_bytes - line.size());
        const char* start = buffer_.get() + begin_;
        const void* feed = std::memchr(start, '\n', wanted);
        const std::size_t taken =
            feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1
                            : wanted;
        line.append(start, taken);
        begin_ += taken;
        if (feed != nullptr) {
            return {};
        }
    }
    return {};
}

}  // namespace nurvo::ipc
