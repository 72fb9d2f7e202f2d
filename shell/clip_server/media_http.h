#pragma once
// The media answers' request and response: what the scheme and the loopback listener take from
// a request, and the answer they send back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nurvo::media_serving {

using MediaHeaders = std::vector<std::pair<std::string, std::string>>;

struct MediaRequest {
    std::string method;
    std::string path;                  // as it stood in the address, before "?" or "#"; not decoded
    std::optional<std::string> range;  // the first `range` header's value
};

struct MediaResponse {
    int status = 200;
    MediaHeaders headers;  // in the order they are sent
    std::vector<std::uint8_t> body;
};

// The path of an absolute address ("scheme://host/path?query#fragment") or of a request
// target ("/path?query"), up to "?" or "#"; "/" when it has none.
std::string uri_path(std::string_view uri);

// The value of the first header named `name` (ASCII letter case ignored), or nothing.
template <class Headers>
std::optional<std::string> first_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < key.size() && same; ++i) {
                const auto lower = [](char c) {
                    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                };
                same = lower(key[i]) == lower(name[i]);
            }
            if (same) {
                return std::string(value);
            }
        }
    }
    return std::nullopt;
}

// The header `name`'s value in `response`, or null.
const std::string* response_header(const MediaResponse& response, std::string_view name);

}  // namespace nurvo::media_serving
