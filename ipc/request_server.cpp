/*
 * Adapts a RequestHandler to the line-level server: each line is read as a Request, handed to the
 * handler, and its Response written back as JSON. A line that does not parse gets an Error
 * response built here instead.
 */
#include "ipc/request_server.h"

#include <utility>

namespace nurvo::ipc {

Result<std::string> answer_request_line(const RequestHandler& handler, std::string_view text) {
    auto request = Request::from_json(text);
    if (!request) {
        return Response{Response::Error{bad_request_message(request.error().message)}}.to_json();
    }
    return handler(std::move(*request)).to_json();
}

std::shared_ptr<const LineHandler> line_handler_for(std::shared_ptr<const RequestHandler> handler) {
    return std::make_shared<const LineHandler>(
        [handler = std::move(handler)](std::string_view text) {
            return answer_request_line(*handler, text);
        });
}

Result<IpcServer> serve(std::string_view base_name, std::shared_ptr<const RequestHandler> handler) {
    return serve(base_name, line_handler_for(std::move(handler)));
}

Result<IpcServer> serve_endpoint(std::string base_name, Endpoint endpoint,
                                 std::shared_ptr<const RequestHandler> handler) {
    return serve_endpoint(std::move(base_name), std::move(endpoint),
                          line_handler_for(std::move(handler)));
}

}  // namespace nurvo::ipc
