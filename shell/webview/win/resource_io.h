#pragma once
// Requests the web view hands to WebResourceRequested, read into the host's own form, and the
// host's answers made into WebView2 responses. On the loop's thread.

#include <cstddef>
#include <string_view>

#include "core/support/result.h"
#include "shell/webview/http.h"
#include "shell/webview/win/com.h"

namespace nurvo::webview::win {

// Method, address, headers and up to `body_limit` + 1 bytes of the body (so that a caller can
// tell an oversized body).
Request read_request(abi::WebResourceRequest& request, std::size_t body_limit);

// The runtime's response object for `response`, or why there is none.
Result<ComPtr<abi::WebResourceResponse>> make_response(abi::Environment& environment,
                                                       const Response& response);

}  // namespace nurvo::webview::win
