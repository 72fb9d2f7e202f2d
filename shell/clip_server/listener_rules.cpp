/*
 * HTTP/1.x front end for the media server on a loopback port. head_length finds where a received
 * head ends, and parse_request_head splits it into a request line and header fields.
 * answer_request then checks, in order, head size, syntax, target form, Host, absence of a body,
 * connection persistence, method and the secret first path segment, before passing the rest of the
 * path to serve. An unrequested 206 is rewritten by whole_clip into a 200 that announces the whole
 * clip, and send_rest later fetches and sends the remaining pieces. response_head writes the
 * status line and headers of any answer.
 */
#include "shell/clip_server/listener_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/support/decimal.h"
#include "core/support/http_reason.h"
#include "shell/clip_server/range.h"
#include "shell/clip_server/serve.h"

namespace nurvo::media_serving {
namespace {

// HTTP token characters (letters, digits and the listed symbols), used for method and header
// names.
bool is_token_char(char c) noexcept {
    constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(c) != std::string_view::npos;
}

std::string_view trim_spaces(std::string_view text) noexcept {
    // Only spaces and tabs are stripped: " \ta b\t" becomes "a b".
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

bool lower_equal(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only a is folded to lower case, so b must already be lower case: "Host" against
               // "host" matches, but "host" against "Host" does not.
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
           });
}

// Whether the comma-separated list `value` holds `word` (lower case).
bool list_holds(std::string_view value, std::string_view word) noexcept {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // For "Keep-Alive, Upgrade" and the word "upgrade", the first piece fails and the trimmed
        // second piece matches; empty pieces from ",," never match.
        if (lower_equal(trim_spaces(value.substr(0, comma)), word)) {
            return true;
        }
        // With no comma left, the value becomes empty and the loop ends.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    return false;
}

std::string_view reason(int status) noexcept {
    const std::string_view phrase = http_reason_phrase(status);
    // Unknown statuses get "Unknown", so the status line always carries a reason phrase.
    return phrase.empty() ? "Unknown" : phrase;
}

ListenerAnswer closing(MediaResponse response) {
    // A refusal sends its body but never keeps the connection.
    return {std::move(response), true, false, std::nullopt, 0};
}

// Whether serve_media takes `range` as a range (else it answers as for none).
bool asks_range(const std::optional<std::string>& range) {
    // The value must be tab or visible ASCII, and parse_range, called with 1 as its length
    // argument, must return something other than NoRange.
    return range &&
           std::all_of(range->begin(), range->end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); }) &&
           !std::holds_alternative<NoRange>(parse_range(*range, 1));
}

// The total of a content-range "bytes F-L/T".
std::optional<std::uint64_t> range_total(const std::string& value) {
    // The total follows the last slash: "bytes 0-1048575/5000000" gives 5000000, and a value with
    // no slash or a tail parse_decimal rejects gives none.
    const std::size_t slash = value.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    return parse_decimal<std::uint64_t>(std::string_view(value).substr(slash + 1));
}

// The scheme answers a large clip asked for without a range with its first piece as a 206;
// over HTTP that would be a reply to a question not asked, so it becomes the whole clip's 200.
ListenerAnswer whole_clip(MediaResponse first, const MediaRequest& request, bool send_body,
                          bool keep_alive) {
    const std::string* content_range = response_header(first, "content-range");
    const auto total = content_range ? range_total(*content_range) : std::nullopt;
    // Without a readable total the 206 is passed on unchanged.
    if (!total) {
        return {std::move(first), send_body, keep_alive, std::nullopt, 0};
    }
    // For content-range "bytes 0-1048575/5000000" the answer becomes a 200 with content-length
    // 5000000 and no content-range; the body keeps only the first piece, and rest_of and length
    // tell send_rest to send the remaining 3951424 bytes.
    first.status = 200;
    std::erase_if(first.headers,
                  [](const auto& header) { return header.first == "content-range"; });
    for (auto& [name, value] : first.headers) {
        if (name == "content-length") {
            value = std::to_string(*total);
        }
    }
    return {std::move(first), send_body, keep_alive, request, *total};
}

// The first path segment of a target and the rest of its path.
std::pair<std::string, std::string> split_secret(std::string_view target) {
    // For the path /abc/clip/x the result is abc and /clip/x; for /abc it is abc and an empty
    // rest. The caller must pass a target that starts with a slash.
    const std::string path = uri_path(target);
    const std::size_t slash = path.find('/', 1);
    std::string segment =
        path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    return {std::move(segment), std::move(rest)};
}

}  // namespace

std::size_t head_length(std::string_view received) noexcept {
    const std::size_t crlf = received.find("\r\n\r\n");
    // The length includes the blank line and is 0 while the head is incomplete: "GET /
    // HTTP/1.1\r\n\r\nXYZ" gives 18.
    return crlf == std::string_view::npos ? 0 : crlf + 4;
}

Result<RequestHead> parse_request_head(std::string_view head) {
    const auto bad = [] { return fail("bad request", ErrorKind::invalid_input); };
    std::vector<std::string_view> lines;
    // Every line must end in CRLF, so the input must include the closing blank line, as
    // head_length counts it.
    while (!head.empty()) {
        const std::size_t end = head.find("\r\n");
        if (end == std::string_view::npos) {
            return bad();
        }
        lines.push_back(head.substr(0, end));
        head.remove_prefix(end + 2);
    }
    // The last line must be the empty one that ends the head, and at least a request line must
    // come before it.
    if (lines.size() < 2 || !lines.back().empty()) {
        return bad();
    }
    lines.pop_back();
    RequestHead request;
    // method SP target SP HTTP/1.x, each part non-empty and the first a token.
    const std::string_view line = lines.front();
    const std::size_t first_space = line.find(' ');
    const std::size_t second_space =
        first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
    // The line must have two spaces, with no empty method or target; a third space stays inside
    // the version and fails its check below.
    if (second_space == std::string_view::npos || first_space == 0 ||
        second_space == first_space + 1) {
        return bad();
    }
    const std::string_view method = line.substr(0, first_space);
    const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    const std::string_view version = line.substr(second_space + 1);
    if (!std::all_of(method.begin(), method.end(), is_token_char) ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; })) {
        return bad();
    }
    if (version == "HTTP/1.1") {
        request.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        request.minor_version = 0;
    } else {
        return bad();
    }
    request.method = method;
    request.target = target;
    // Fields keep their order, duplicates and the case of their names as sent.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        const std::size_t colon = field.find(':');
        // No folded lines, no space before the colon, no control bytes in values.
        if (colon == std::string_view::npos || colon == 0 ||
            !std::all_of(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(colon),
                         is_token_char)) {
            return bad();
        }
        const std::string_view value = trim_spaces(field.substr(colon + 1));
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; })) {
            return bad();
        }
        request.headers.emplace_back(field.substr(0, colon), value);
    }
    return request;
}

// Reads only the request line of the raw head, without a full parse, and is false unless the line
// has two spaces and a target starting with a slash whose first segment is the token.
bool shows_secret(std::string_view head, const ListenerSettings& settings) {
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t first_space = line.find(' ');
    const std::size_t second_space =
        first_space == std::string_view::npos ? first_space : line.find(' ', first_space + 1);
    if (second_space == std::string_view::npos) {
        return false;
    }
    const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
    return !target.empty() && target.front() == '/' &&
           same_secret(split_secret(target).first, settings.token);
}

bool same_secret(std::string_view a, std::string_view b) noexcept {
    // Only the length can end the comparison early; every byte is then compared, however early a
    // difference appears.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

ListenerAnswer head_too_large(const ListenerSettings& settings) {
    return closing(static_response(431, "request head too large", settings.origin));
}

ListenerAnswer answer_request(std::string_view head, const ListenerSettings& settings,
                              const MediaServer& serve, std::vector<std::uint8_t> storage) {
    const std::string_view origin = settings.origin;
    if (head.size() > max_request_head) {
        return head_too_large(settings);
    }
    const auto parsed = parse_request_head(head);
    if (!parsed) {
        return closing(static_response(400, "bad request", origin));
    }
    const RequestHead& request = *parsed;
    // Only "/path" targets: absolute and authority forms name other servers.
    if (request.target.empty() || request.target.front() != '/') {
        return closing(static_response(400, "bad request target", origin));
    }
    // A page of another site reaching this port through a name it controls sends its own Host.
    std::size_t hosts = 0;
    bool host_matches = false;
    for (const auto& [name, value] : request.headers) {
        if (lower_equal(name, "host")) {
            ++hosts;
            host_matches = value == fmt::format("127.0.0.1:{}", settings.port);
        }
    }
    if (hosts != 1 || !host_matches) {
        return closing(static_response(421, "wrong host", origin));
    }
    // A body is never read: the connection cannot find the next head after it.
    for (const auto& [name, value] : request.headers) {
        if (lower_equal(name, "transfer-encoding") ||
            (lower_equal(name, "content-length") && value != "0")) {
            return closing(static_response(400, "a request body is not accepted", origin));
        }
    }
    // Every refusal ends its connection: one that keeps failing must not hold a place.
    bool keep_alive = request.minor_version == 1;
    if (const auto connection = first_header(request.headers, "connection")) {
        // HTTP/1.1 persists unless the first Connection header lists close; HTTP/1.0 persists only
        // when it lists keep-alive.
        keep_alive = request.minor_version == 1 ? !list_holds(*connection, "close")
                                                : list_holds(*connection, "keep-alive");
    }
    const std::string& method = request.method;
    if (method != "GET" && method != "HEAD" && method != "OPTIONS") {
        MediaResponse refused = static_response(405, "method not allowed", origin);
        refused.headers.emplace_back("allow", "GET, HEAD, OPTIONS");
        return closing(std::move(refused));
    }
    // "/{token}/rest": the token is compared whole, in constant time.
    const auto [segment, rest] = split_secret(request.target);
    const bool allowed =
        same_secret(segment, settings.token) && (method == "OPTIONS" || rest.starts_with("/clip/"));
    if (!allowed) {
        // The 404 body is sent except for HEAD, and the connection closes.
        return {static_response(404, unknown_path_text, origin), method != "HEAD", false,
                std::nullopt, 0};
    }
    // The token segment is removed from the path, and only the first Range header is passed on.
    MediaRequest media{method, rest, first_header(request.headers, "range")};
    MediaResponse response = serve(media, std::move(storage));
    // A 4xx from serve also closes the connection; other statuses keep the choice made above.
    keep_alive = keep_alive && (response.status < 400 || response.status >= 500);
    if (response.status == 206 && !asks_range(media.range)) {
        return whole_clip(std::move(response), media, method != "HEAD", keep_alive);
    }
    return {std::move(response), method != "HEAD", keep_alive, std::nullopt, 0};
}

bool send_rest(ListenerAnswer& answer, const MediaServer& serve,
               const std::function<bool(std::span<const std::uint8_t>)>& send) {
    // Nothing more is sent for HEAD or for an answer that was not rewritten by whole_clip.
    if (!answer.rest_of || !answer.send_body) {
        return true;
    }
    // The first piece's bytes were carried in the answer's body, so fetching starts right after
    // them.
    std::uint64_t offset = answer.response.body.size();
    while (offset < answer.length) {
        MediaRequest piece = *answer.rest_of;
        // With a length of 5000000 and a first piece of 1048576 bytes, this asks for
        // "bytes=1048576-" and a 1048576-byte piece must come back labelled "bytes
        // 1048576-2097151/5000000".
        piece.range = fmt::format("bytes={}-", offset);
        // The previous piece's buffer is handed back to serve as storage.
        MediaResponse part = serve(piece, std::move(answer.response.body));
        const std::uint64_t size = part.body.size();
        const std::string* content_range = response_header(part, "content-range");
        // A status other than 206, an empty piece or any mismatch in the range label makes this
        // return false, without sending that piece.
        if (part.status != 206 || size == 0 || content_range == nullptr ||
            *content_range !=
                fmt::format("bytes {}-{}/{}", offset, offset + size - 1, answer.length)) {
            return false;
        }
        if (!send(part.body)) {
            return false;
        }
        answer.response.body = std::move(part.body);
        offset += size;
    }
    return true;
}

std::string response_head(const ListenerAnswer& answer) {
    const MediaResponse& response = answer.response;
    // The status line always says HTTP/1.1, whatever version the request used.
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
    bool has_length = false;
    for (const auto& [name, value] : response.headers) {
        has_length = has_length || name == "content-length";
        head += fmt::format("{}: {}\r\n", name, value);
    }
    // A content-length is added from the body size only when the response has none and is not a
    // 204; after whole_clip the existing header already gives the total.
    if (!has_length && response.status != 204) {
        head += fmt::format("content-length: {}\r\n", response.body.size());
    }
    // A connection header is always written so the client knows whether the connection will close.
    head += answer.keep_alive ? "connection: keep-alive\r\n" : "connection: close\r\n";
    head += "\r\n";
    return head;
}

}  // namespace nurvo::media_serving
