#pragma once
// A tiny line handler for tests, standing in for the request dispatcher: it reads the line with
// the strict JSON reader, takes its "cmd" and answers
//   ping           {"kind":"pong","version":"1.1.0","protocol":1}
//   echo           {"kind":"echo","request":<the request line as a JSON string>}
//   unwritable     a failed answer whose text needs escaping, so the server's fallback line shows
//   anything else  {"kind":"error","message":"unknown command"}
// and a line that does not read as a JSON object with "bad request: {reader's error}".

#include <memory>

#include "ipc/server.h"

namespace nurvo::ipc::testing {

inline constexpr std::string_view pong_line = R"({"kind":"pong","version":"1.1.0","protocol":1})";
inline constexpr std::string_view unwritable_message = "can't \"write\"\nthis\\answer";

std::shared_ptr<const LineHandler> example_handler();

}  // namespace nurvo::ipc::testing
