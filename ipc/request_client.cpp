/*
 * Writes the Request as JSON, sends it with request_line and reads the answer back as a Response.
 * Writer and transport errors pass through unchanged; an unreadable answer keeps only its message,
 * with ErrorKind::other.
 */
#include "ipc/request_client.h"

#include <utility>

namespace nurvo::ipc {

Result<Response> request(std::string_view base_name, const Request& outgoing,
                         RequestOptions options) {
    auto request_json = outgoing.to_json();
    if (!request_json) {
        return fail(std::move(request_json.error()));
    }
    auto answer = request_line(base_name, *request_json, options);
    if (!answer) {
        return fail(std::move(answer.error()));
    }
    auto response = Response::from_json(*answer);
    if (!response) {
        return fail(std::move(response.error().message), ErrorKind::other);
    }
    return response;
}

}  // namespace nurvo::ipc
