/*
 * Answers CORS preflights for page calls: only an exact match of the pages' origin asking for POST
 * gets the allowances, and requested headers are echoed back only when they pass is_header_list.
 */
#include "shell/webview/preflight.h"

#include <algorithm>

namespace nurvo::webview {
namespace {

// Header names separated by commas: token characters, commas and blanks only, so that the
// echoed list can never carry anything else into the answer.
bool is_header_list(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == ',' || c == ' ';
    });
}

}  // namespace

Response preflight_response(const Request& request, std::string_view pages_origin) {
    const std::string* origin = find_header(request.headers, "origin");
    const std::string* method = find_header(request.headers, "access-control-request-method");
    // The origin is compared byte for byte, and the method must be upper-case POST.
    if (origin == nullptr || *origin != pages_origin || method == nullptr || *method != "POST") {
        return text_response(403, "not allowed");
    }
    Response response;
    response.status = 204;
    // Max-Age 600 lets the browser reuse this answer for ten minutes; Vary: Origin keeps caches
    // from serving it for another origin.
    response.headers = {{"Access-Control-Allow-Origin", std::string(pages_origin)},
                        {"Access-Control-Allow-Methods", "POST"},
                        {"Access-Control-Max-Age", "600"},
                        {"Vary", "Origin"}};
    const std::string* asked = find_header(request.headers, "access-control-request-headers");
    if (asked != nullptr && !asked->empty() && is_header_list(*asked)) {
        response.headers.emplace_back("Access-Control-Allow-Headers", *asked);
    }
    return response;
}

}  // namespace nurvo::webview
