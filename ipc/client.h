#pragma once
// The pipe client: one connection per request, one line each way. The caller turns its request
// into JSON text and reads the answer text; this layer moves the lines.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "ipc/stream.h"

namespace nurvo::ipc {

// How long a request waits for a free pipe instance while every one is busy.
inline constexpr std::chrono::seconds busy_wait_limit{2};

inline constexpr std::string_view connection_closed_message = "daemon closed the connection";
inline constexpr std::string_view answer_not_utf8_message = "stream did not contain valid UTF-8";
inline constexpr std::string_view answer_timed_out_message =
    "the running instance did not answer in time";

struct RequestOptions {
    // None waits for the answer as long as the handler takes (saving a clip can take long).
    // The single-instance hand-off gives 5 s: a stuck instance must not hang a new start.
    std::optional<std::chrono::milliseconds> answer_timeout;
};

// Sends `request_json` and a line feed over a connected stream and ends its sending side (one
// request per connection), then reads the answer: the
// bytes up to the first line feed, without length limit, which must be UTF-8 and not empty.
// Returns the answer without its trailing white space.
Result<std::string> exchange_line(Stream& stream, std::string_view request_json,
                                  Deadline answer_deadline);

// Connects to the running instance serving `base_name` for this user, checks who owns the
// pipe before sending anything, sends one request line and returns the answer line. A busy
// server is waited for up to busy_wait_limit; no server fails at once.
Result<std::string> request_line(std::string_view base_name, std::string_view request_json,
                                 RequestOptions options = {});

}  // namespace nurvo::ipc
