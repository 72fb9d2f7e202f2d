#pragma once
// What answers the pipe's request lines, shared by the server and its connection threads.

#include <functional>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::ipc {

// Answers one request line (valid UTF-8, trailing white space removed): returns the compact
// JSON text of the answer, without the line feed. A failure carries the text of an answer that
// could not be written; the server then sends fallback_error_line of that text instead.
// Called from any connection thread, concurrently: it does its own locking.
using LineHandler = std::function<Result<std::string>(std::string_view request_text)>;

}  // namespace nurvo::ipc
