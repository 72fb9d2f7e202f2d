#pragma once
// WebKitGTK scheme requests to and from our request and response values.

#include <webkit2/webkit2.h>

#include <cstddef>

#include "shell/webview/http.h"

namespace nurvo::webview::gtk {

// The request's method, URI, headers and up to `body_limit + 1` bytes of its body (so a body
// over the limit shows as longer than it).
Request read_request(WebKitURISchemeRequest* request, std::size_t body_limit);

// Completes the request with `response` (its headers carry Content-Type, which WebKit takes
// over the response's own content type). On the loop thread.
void finish(WebKitURISchemeRequest* request, const Response& response);

}  // namespace nurvo::webview::gtk
