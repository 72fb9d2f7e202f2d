/*
 * Test handler: answer maps each request kind to a fixed response, and example_handler wraps it as
 * a shared RequestHandler for servers under test. echo_line builds, from a request's JSON text,
 * the error line a server writes for the handler's echo branch.
 */
#include "ipc/testing/example_handler.h"

#include <variant>

#include "core/json/writer.h"

// GCC 12 takes the optional clips folder moved into the response variant for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::ipc::testing {
namespace {

Response answer(Request request) {
    if (std::holds_alternative<Request::Ping>(request.message)) {
        return {Response::Pong{"1.1.0", protocol_number}};
    }
    if (std::holds_alternative<Request::GetSettings>(request.message)) {
        config::Config settings;
        // The trailing 0xff byte is never valid UTF-8, so writing this response fails and the
        // server sends its fallback line instead.
        settings.storage.clips_dir.emplace("D:\\clips\xff");
        return {Response::Settings{std::move(settings), {}}};
    }
    auto echoed = request.to_json();
    // When the request cannot be turned back into JSON, the error's own message is echoed instead.
    return {Response::Error{echoed ? std::move(*echoed) : std::move(echoed.error().message)}};
}

}  // namespace

std::shared_ptr<const RequestHandler> example_handler() {
    return std::make_shared<const RequestHandler>(answer);
}

std::string echo_line(std::string_view request_json) {
    std::string line = R"({"kind":"error","message":)";
    json::write_string(line, request_json);
    line.push_back('}');
    return line;
}

}  // namespace nurvo::ipc::testing
