#pragma once
// A tiny request handler for tests, standing in for the request dispatcher. It answers
//   ping           {"kind":"pong","version":"1.1.0","protocol":1}
//   get_settings   settings whose clips folder is not UTF-8: an answer that cannot be written,
//                  so the client gets the server's fallback line (unwritable_answer_line)
//   anything else  an echo: an error response whose message is the request's compact JSON
// Lines that do not read as a request are answered by the server with "bad request: …".

#include <memory>
#include <string>
#include <string_view>

#include "ipc/request_server.h"

namespace nurvo::ipc::testing {

inline constexpr std::string_view pong_line = R"({"kind":"pong","version":"1.1.0","protocol":1})";
inline constexpr std::string_view unwritable_message = "path contains invalid UTF-8 characters";
inline constexpr std::string_view unwritable_answer_line =
    R"({"kind":"error","message":"path contains invalid UTF-8 characters"})";

std::shared_ptr<const RequestHandler> example_handler();

// The echo answer line to the request whose compact JSON is `request_json`.
std::string echo_line(std::string_view request_json);

}  // namespace nurvo::ipc::testing
