// Fuzzes the pipe's messages: a line read as a request (what the server does) and as a response
// (what the client does). Whatever was read is written and read back equal, written again to the
// same bytes, and its pretty text without the layout is the compact text. Any crash, sanitizer
// report or broken round trip stops the run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/wire/request.h"
#include "ipc/wire/response.h"

namespace {

using namespace nurvo;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

void require_refusal_text(const Error& error) {
    require(error.message.find(" at line ") != std::string::npos, "an error without its place");
}

// Line breaks with their indentation, and the space after each key's colon, removed outside
// strings.
std::string without_layout(std::string_view pretty) {
    std::string compact;
    bool in_string = false;
    for (std::size_t index = 0; index < pretty.size(); ++index) {
        const char c = pretty[index];
        if (in_string) {
            compact += c;
            if (c == '\\' && index + 1 < pretty.size()) {
                compact += pretty[++index];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '\n') {
            while (index + 1 < pretty.size() && pretty[index + 1] == ' ') {
                ++index;
            }
        } else {
            compact += c;
            in_string = c == '"';
            if (c == ':' && index + 1 < pretty.size() && pretty[index + 1] == ' ') {
                ++index;
            }
        }
    }
    return compact;
}

void check_request(std::string_view line) {
    auto request = ipc::Request::from_json(line);
    if (!request) {
        require_refusal_text(request.error());
        return;
    }
    auto text = request->to_json();
    require(text.has_value(), "a request that was read cannot be written");
    auto again = ipc::Request::from_json(*text);
    require(again.has_value(), "our own request does not read");
    require(*again == *request, "our own request reads as another");
    require(again->to_json() == *text, "writing a request is not stable");
}

void check_response(std::string_view line) {
    auto response = ipc::Response::from_json(line);
    if (!response) {
        require_refusal_text(response.error());
        return;
    }
    auto text = response->to_json();
    require(text.has_value(), "a response that was read cannot be written");
    auto again = ipc::Response::from_json(*text);
    require(again.has_value(), "our own response does not read");
    require(*again == *response, "our own response reads as another");
    require(again->to_json() == *text, "writing a response is not stable");
    auto pretty = response->to_json_pretty();
    require(pretty.has_value(), "pretty writing failed");
    require(without_layout(*pretty) == *text, "the pretty text holds other tokens");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    check_request(line);
    check_response(line);
    return 0;
}
