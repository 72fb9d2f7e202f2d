#pragma once
// The non-blocking byte stream under the Discord client: one connected pipe (a named pipe on
// Windows, a Unix socket on Linux) or an in-memory peer in tests. No call ever waits: the
// exchange above polls with its own deadline.

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::discord {

class ByteStream {
  public:
    virtual ~ByteStream() = default;

    // Reads at most into.size() of the bytes that wait. 0 means the end of the stream (the
    // peer closed it). Called only after bytes_waiting reported some.
    virtual Result<std::size_t> try_read(std::span<char> into) = 0;

    // How many bytes can be read now without waiting. A stream whose peer has ended it reports
    // at least 1, so that the next read sees the end. A failure is the system's error (how a
    // closed Discord client shows on Windows).
    virtual Result<std::size_t> bytes_waiting() = 0;

    // Writes as much of `bytes` as the stream takes now; 0 when it takes nothing.
    virtual Result<std::size_t> try_write(std::string_view bytes) = 0;

    // Ends the connection; later calls do nothing. The destructor closes too.
    virtual void close() noexcept = 0;
};

// Why a pipe could not be used. `fatal` marks a pipe that opened and passed the owner check
// but could not be made non-blocking: the whole connection attempt fails, no further pipe is
// tried.
struct OpenFailure {
    Error error;
    bool fatal = false;
};

// Opens the Discord client's pipe number `index` (0 to 9), checks that it belongs to this user
// and makes it non-blocking.
class PipeOpener {
  public:
    virtual ~PipeOpener() = default;
    virtual tl::expected<std::unique_ptr<ByteStream>, OpenFailure> open(unsigned index) = 0;
};

}  // namespace nurvo::discord
