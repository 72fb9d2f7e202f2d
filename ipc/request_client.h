#pragma once
// The pipe client in terms of requests and responses: one Request out, one Response back, over
// one connection of its own (client.h moves the lines).

#include <string_view>

#include "core/support/result.h"
#include "ipc/client.h"
#include "ipc/wire/request.h"
#include "ipc/wire/response.h"

namespace nurvo::ipc {

// Sends `outgoing` to the running instance serving `base_name` for this user and returns its
// answer. An Error response is a successful call: the instance refused. The request is written
// out before connecting, so a request that cannot be written (settings whose clips folder is not
// UTF-8) fails with the writer's error and nothing is sent. An answer that does not read as a
// Response fails with the reader's text. Otherwise the errors are those of request_line.
Result<Response> request(std::string_view base_name, const Request& outgoing,
                         RequestOptions options = {});

}  // namespace nurvo::ipc
