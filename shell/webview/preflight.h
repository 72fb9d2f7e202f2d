#pragma once
// The answer to a browser's CORS preflight (OPTIONS) for the invoke origin, where the pages
// reach the host from another origin (WebView2): only the pages' origin may POST, with the
// headers it announces.

#include <string_view>

#include "shell/webview/http.h"

namespace nurvo::webview {

// 204 with the allowances when the preflight comes from `pages_origin` and asks for POST;
// otherwise 403 without them (the browser then never sends the call).
Response preflight_response(const Request& request, std::string_view pages_origin);

}  // namespace nurvo::webview
