#pragma once
// The pipe server in terms of requests and responses: each request line is read as a Request,
// handed to the RequestHandler, and the handler's Response is written back as the answer line.
// The line engine (server.h) moves the lines; this layer gives them their meaning.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "ipc/server.h"
#include "ipc/stream.h"
#include "ipc/wire/request.h"
#include "ipc/wire/response.h"

namespace nurvo::ipc {

// Answers one request with one response and never fails: a refusal is an Error response.
// Shared by every connection thread and called concurrently with no lock held by the server,
// so it does its own locking.
using RequestHandler = std::function<Response(Request)>;

// Answers one request line (UTF-8, trailing white space removed). A line that does not read as
// a Request is answered with the error "bad request: {reader's error}" without calling the
// handler. Fails with the writer's error when the handler's response cannot be written; the
// server then sends the fallback error line of that text.
Result<std::string> answer_request_line(const RequestHandler& handler, std::string_view text);

// `handler` as the line handler of the server engine.
std::shared_ptr<const LineHandler> line_handler_for(std::shared_ptr<const RequestHandler> handler);

// Serves the pipe of `base_name` for this user with `handler`; see the line-level serve.
Result<IpcServer> serve(std::string_view base_name, std::shared_ptr<const RequestHandler> handler);

// Serves with `handler` on an endpoint already opened by a transport.
Result<IpcServer> serve_endpoint(std::string base_name, Endpoint endpoint,
                                 std::shared_ptr<const RequestHandler> handler);

}  // namespace nurvo::ipc
