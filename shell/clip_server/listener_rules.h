#pragma once
// What the loopback media listener answers, apart from its sockets: the request head's syntax,
// its checks (origin-form target, Host, method, no body, the secret first path segment) and the
// answer's head on the wire. Only clips are served this way; thumbnails stay on the scheme.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/result.h"
#include "shell/clip_server/media_http.h"

namespace nurvo::media_serving {

inline constexpr std::size_t max_request_head = 16 * 1024;

struct RequestHead {
    std::string method;
    std::string target;
    int minor_version = 1;  // HTTP/1.0 or HTTP/1.1
    MediaHeaders headers;
};

// The length of the head at the start of `received`, its closing empty line included, or 0
// while it is incomplete.
std::size_t head_length(std::string_view received) noexcept;

// The request line and header fields of a complete head. Fails on anything malformed and on
// versions other than 1.0 and 1.1.
Result<RequestHead> parse_request_head(std::string_view head);

struct ListenerSettings {
    std::uint16_t port = 0;
    std::string token;   // the first path segment every address carries
    std::string origin;  // the pages' origin
};

struct ListenerAnswer {
    MediaResponse response;
    bool send_body = true;  // false for HEAD
    // False: the connection closes after this answer. So it does after every refusal (4xx), the
    // answers to requests without the secret among them.
    bool keep_alive = true;
    // A whole clip asked for without a range that is larger than one answer holds: the response
    // is its 200 with the whole length, the body only its start; send_rest reads and sends the
    // rest piece by piece, so HTTP framing stays true and memory stays bounded.
    std::optional<MediaRequest> rest_of;
    std::uint64_t length = 0;
};

// Answers a request that passed the listener's checks; `storage` may hold the body's bytes
// (serve_media's last argument).
using MediaServer =
    std::function<MediaResponse(const MediaRequest&, std::vector<std::uint8_t> storage)>;

// The answer to one complete head (`head` as received, up to its closing empty line). `storage`
// is handed to `serve`: a connection recycles one body buffer instead of asking the allocator
// for fresh pages on every range.
ListenerAnswer answer_request(std::string_view head, const ListenerSettings& settings,
                              const MediaServer& serve, std::vector<std::uint8_t> storage = {});

// Sends the pieces of a streamed answer after its first through `send`. False when a piece
// cannot be read as the first promised (the file changed or failed): the connection must close,
// since its framing is broken.
// Each piece is read into the answer's body, which then holds the last piece.
bool send_rest(ListenerAnswer& answer, const MediaServer& serve,
               const std::function<bool(std::span<const std::uint8_t>)>& send);

// The answer for a head that grew past max_request_head: 431, then the connection closes.
ListenerAnswer head_too_large(const ListenerSettings& settings);

// The status line and header fields of `answer`, with content-length (but on 204) and the
// connection field framing needs.
std::string response_head(const ListenerAnswer& answer);

// Whether the target of the request line at the start of `head` begins with the secret: the
// connection it came on belongs to a page of the window, not to any local program.
bool shows_secret(std::string_view head, const ListenerSettings& settings);

// The secret's comparison: its time depends on the lengths only.
bool same_secret(std::string_view a, std::string_view b) noexcept;

}  // namespace nurvo::media_serving
