#pragma once
// Requests the web view hands to the host's schemes, and the answers it gets back.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nurvo::webview {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The first header named `name` (compared without regard to ASCII letter case), or nothing.
const std::string* find_header(const Headers& headers, std::string_view name) noexcept;

struct Request {
    std::string method;
    std::string uri;
    Headers headers;
    std::vector<std::uint8_t> body;
};

struct Response {
    int status = 200;
    Headers headers;  // in the order they are sent
    std::vector<std::uint8_t> body;
};

// A text answer: content type "text/plain; charset=utf-8" and nosniff.
Response text_response(int status, std::string_view text);

}  // namespace nurvo::webview
