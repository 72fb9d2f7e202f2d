// The listener's checks on request heads, without sockets.
#include "shell/clip_server/listener_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/clip_server/range.h"
#include "shell/clip_server/serve.h"

namespace nurvo::media_serving {
namespace {

// Port 4242, a 32-character token, and the pages' origin. The expected Host line and the secret
// prefix in the cases below are built from these.
const ListenerSettings settings{4242, "0123456789abcdef0123456789abcdef", "app://localhost"};

// Answers every request it is given with its path and range, so routing shows in the body.
MediaResponse echo(const MediaRequest& request, std::vector<std::uint8_t> /*storage*/) {
    // The body shows the method, the path with token and query removed, and the range or "-", so
    // each case exposes what answer_request passed on.
    const std::string text =
        request.method + " " + request.path + " " + request.range.value_or("-");
    return static_response(200, text, settings.origin);
}

// Builds a well-formed head: the request line, the Host the settings expect, any extra fields,
// then the blank line.
std::string head(std::string_view request_line, std::string_view fields = "") {
    return std::string(request_line) + "\r\nHost: 127.0.0.1:4242\r\n" + std::string(fields) +
           "\r\n";
}

std::string body(const ListenerAnswer& answer) {
    return {answer.response.body.begin(), answer.response.body.end()};
}

TEST(ListenerRules, ChecksEachRequestBeforeServingIt) {
    const std::string clip = "/" + settings.token + "/clip/a.mp4";
    struct Case {
        std::string head;
        int status;
        std::string body;
        bool keep_alive;  // refusals, those without the secret first, close their connection
        // False only for HEAD, whose head is still sent.
        bool send_body;
    };
    // When two Range fields are sent, only the first is passed on. HTTP/1.0 closes the connection
    // unless it asks for Keep-Alive. A thumbnail path is refused as unknown, and so is a token one
    // character off or one too long. A lowercase method gets 405. Content-Length 0 is accepted,
    // but any other length or chunked encoding is not.
    const Case cases[] = {
        {head("GET " + clip + " HTTP/1.1"), 200, "GET /clip/a.mp4 -", true, true},
        {head("GET " + clip + "?t=1 HTTP/1.1", "Range: bytes=0-9\r\nrange: bytes=5-\r\n"), 200,
         "GET /clip/a.mp4 bytes=0-9", true, true},
        {head("HEAD " + clip + " HTTP/1.1"), 200, "HEAD /clip/a.mp4 -", true, false},
        {head("OPTIONS /" + settings.token + "/anything HTTP/1.1"), 200, "OPTIONS /anything -",
         true, true},
        {head("GET " + clip + " HTTP/1.1", "Connection: close\r\n"), 200, "GET /clip/a.mp4 -",
         false, true},
        {head("GET " + clip + " HTTP/1.0"), 200, "GET /clip/a.mp4 -", false, true},
        {head("GET " + clip + " HTTP/1.0", "Connection: Keep-Alive\r\n"), 200, "GET /clip/a.mp4 -",
         true, true},
        {head("GET /" + settings.token + "/thumb/0011223344556677 HTTP/1.1"), 404, "unknown path",
         false, true},
        {head("GET /" + settings.token + " HTTP/1.1"), 404, "unknown path", false, true},
        {head("GET /0123456789abcdef0123456789abcdee/clip/a.mp4 HTTP/1.1"), 404, "unknown path",
         false, true},
        {head("GET /0123456789abcdef0123456789abcdef0/clip/a.mp4 HTTP/1.1"), 404, "unknown path",
         false, true},
        {head("GET /clip/a.mp4 HTTP/1.1"), 404, "unknown path", false, true},
        {head("POST " + clip + " HTTP/1.1"), 405, "method not allowed", false, true},
        {head("get " + clip + " HTTP/1.1"), 405, "method not allowed", false, true},
        {head("GET " + clip + " HTTP/1.1", "Content-Length: 3\r\n"), 400,
         "a request body is not accepted", false, true},
        {head("GET " + clip + " HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 400,
         "a request body is not accepted", false, true},
        {head("GET " + clip + " HTTP/1.1", "Content-Length: 0\r\n"), 200, "GET /clip/a.mp4 -", true,
         true},
        {head("GET http://127.0.0.1:4242" + clip + " HTTP/1.1"), 400, "bad request target", false,
         true},
        {head("OPTIONS * HTTP/1.1"), 400, "bad request target", false, true},
        {head("GET " + clip + " HTTP/2.0"), 400, "bad request", false, true},
        {head("GET " + clip), 400, "bad request", false, true},
        {head("GET  " + clip + " HTTP/1.1"), 400, "bad request", false, true},
        {head("GET " + clip + " HTTP/1.1", "Bad Name: x\r\n"), 400, "bad request", false, true},
        {head("GET " + clip + " HTTP/1.1", " folded\r\n"), 400, "bad request", false, true},
        {"GET " + clip + " HTTP/1.1\r\n\r\n", 421, "wrong host", false, true},
        {"GET " + clip + " HTTP/1.1\r\nHost: localhost:4242\r\n\r\n", 421, "wrong host", false,
         true},
        {"GET " + clip + " HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421, "wrong host", false, true},
        {"GET " + clip + " HTTP/1.1\r\nHost: 127.0.0.1:4243\r\n\r\n", 421, "wrong host", false,
         true},
        {head("GET " + clip + " HTTP/1.1", "Host: evil.example\r\n"), 421, "wrong host", false,
         true},
        {head("GET " + clip + " HTTP/1.1", "X-Long: " + std::string(17 * 1024, 'a') + "\r\n"), 431,
         "request head too large", false, true},
    };
    // A missing Host, localhost, a wrong port, or a second Host each give 421. A 17 KiB field
    // gives 431. Every case is checked against the same echo server.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head.substr(0, 120));
        const ListenerAnswer answer = answer_request(c.head, settings, echo);
        EXPECT_EQ(answer.response.status, c.status);
        EXPECT_EQ(body(answer), c.body);
        EXPECT_EQ(answer.keep_alive, c.keep_alive);
        EXPECT_EQ(answer.send_body, c.send_body);
        // Every answer, refusals included, carries the one allowed origin.
        EXPECT_EQ(*response_header(answer.response, "access-control-allow-origin"),
                  settings.origin);
    }
    // A refused method also lists the three methods that are accepted.
    const ListenerAnswer refused =
        answer_request(head("PUT " + clip + " HTTP/1.1"), settings, echo);
    EXPECT_EQ(*response_header(refused.response, "allow"), "GET, HEAD, OPTIONS");
}

// A connection counts as the window's only when its request's target starts with the secret;
// a refusal of the server's own (no such clip, a range past the end) closes it like the others.
TEST(ListenerRules, TellsTheWindowsRequestsAndClosesAfterEveryRefusal) {
    const std::string clip = "/" + settings.token + "/clip/a.mp4";
    const std::pair<std::string, bool> heads[] = {
        {head("GET " + clip + " HTTP/1.1"), true},
        {head("OPTIONS /" + settings.token + " HTTP/1.1"), true},
        {head("GET /" + settings.token + "?x HTTP/1.1"), true},
        {head("GET /" + settings.token.substr(1) + "/clip/a.mp4 HTTP/1.1"), false},
        {head("GET /" + settings.token + "0/clip/a.mp4 HTTP/1.1"), false},
        {head("GET http://127.0.0.1:4242" + clip + " HTTP/1.1"), false},
        {head("GET /clip/a.mp4 HTTP/1.1"), false},
        {"GET " + clip, false},
        {"", false},
    };
    // Only the target matters: it must be "/" followed by the exact token, with the text ending
    // there or going on with "/" or "?". An absolute-form target, a token one short or one long, a
    // line without a version, or empty text do not count.
    for (const auto& [text, shows] : heads) {
        EXPECT_EQ(shows_secret(text, settings), shows) << text;
    }
    // Refusals that come from the serving function itself (404, 416, 400) close the connection
    // just as the listener's own refusals do.
    for (const int status : {404, 416, 400}) {
        const MediaServer refusing = [status](const MediaRequest&, std::vector<std::uint8_t>) {
            return static_response(status, "no", settings.origin);
        };
        const ListenerAnswer answer =
            answer_request(head("GET " + clip + " HTTP/1.1"), settings, refusing);
        EXPECT_EQ(answer.response.status, status);
        EXPECT_FALSE(answer.keep_alive) << status;
    }
}

TEST(ListenerRules, FramesEveryAnswerButTheEmptyOne) {
    // A text answer's header lines keep their order, and content-length is taken from the body:
    // "unknown path" is 12 bytes.
    ListenerAnswer text{static_response(404, "unknown path", settings.origin), true, true, {}, 0};
    EXPECT_EQ(response_head(text),
              "HTTP/1.1 404 Not Found\r\ncontent-type: text/plain; charset=utf-8\r\n"
              "access-control-allow-origin: app://localhost\r\nx-content-type-options: nosniff\r\n"
              "content-length: 12\r\nconnection: keep-alive\r\n\r\n");
    // A HEAD answer keeps the length of the body it does not send.
    ListenerAnswer head_only{{200, {{"content-length", "1000"}}, {}}, false, false, {}, 0};
    EXPECT_EQ(response_head(head_only),
              "HTTP/1.1 200 OK\r\ncontent-length: 1000\r\nconnection: close\r\n\r\n");
    // A 204 with no body gets no content-length line at all.
    ListenerAnswer preflight{{204, {{"x-content-type-options", "nosniff"}}, {}}, true, true, {}, 0};
    EXPECT_EQ(response_head(preflight),
              "HTTP/1.1 204 No Content\r\nx-content-type-options: nosniff\r\n"
              "connection: keep-alive\r\n\r\n");
}

// A clip in memory, served by the real answers; its size can change between requests.
class MemoryClip final : public ClipReader {
  public:
    explicit MemoryClip(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
    Result<std::uint64_t> size() override { return bytes_->size(); }
    // A read that would run past the end fails, as a file that ends first does. The shared string
    // lets the test shrink the clip under a live answer.
    Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
        if (offset + out.size() > bytes_->size()) {
            return fail("unexpected end of file");
        }
        std::copy_n(bytes_->begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
        return {};
    }

  private:
    std::shared_ptr<std::string> bytes_;
};

TEST(ListenerRules, StreamsALargeClipAskedForWholeAsOneAnswer) {
    // 20 MiB plus 5 bytes, filled with i*13 mod 251 so that any misplaced byte shows in the
    // comparison. With five pieces in all after the first body, range_limit works out to 4 MiB
    // here.
    auto clip = std::make_shared<std::string>(20 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < clip->size(); ++i) {
        (*clip)[i] = static_cast<char>(i * 13 % 251);
    }
    MediaLookup lookup;
    // Any id is its own path, and open_clip ignores the path and reads the shared memory clip, so
    // no file is touched.
    lookup.clip_path = [](std::string_view id) -> Result<std::filesystem::path> { return id; };
    lookup.open_clip = [clip](const std::filesystem::path&) -> Result<std::unique_ptr<ClipReader>> {
        return std::make_unique<MemoryClip>(clip);
    };
    const MediaServer serve = [&](const MediaRequest& request, std::vector<std::uint8_t> storage) {
        return serve_media(lookup, request, settings.origin, std::move(storage));
    };
    const std::string get = head("GET /" + settings.token + "/clip/a.mp4 HTTP/1.1");
    ListenerAnswer answer = answer_request(get, settings, serve);
    EXPECT_EQ(answer.response.status, 200);
    EXPECT_EQ(*response_header(answer.response, "content-length"), std::to_string(clip->size()));
    EXPECT_EQ(response_header(answer.response, "content-range"), nullptr);
    // content-length announces the whole clip while the body holds only the first range_limit
    // bytes; send_rest delivers the rest.
    EXPECT_EQ(answer.response.body.size(), range_limit);  // one piece in memory at a time
    std::string sent(answer.response.body.begin(), answer.response.body.end());
    const std::uint8_t* buffer = answer.response.body.data();
    std::size_t pieces = 0;
    EXPECT_TRUE(send_rest(answer, serve, [&](std::span<const std::uint8_t> piece) {
        EXPECT_LE(piece.size(), range_limit);
        sent.append(piece.begin(), piece.end());
        ++pieces;
        return true;
    }));
    EXPECT_EQ(pieces, 5U);  // four whole pieces and the last 5 bytes
    EXPECT_TRUE(sent == *clip);
    // The same data pointer shows that send_rest reused the answer's body buffer for every piece.
    EXPECT_EQ(answer.response.body.data(), buffer);  // every piece read into one buffer

    // HEAD gives the same head and sends nothing more.
    ListenerAnswer head_answer =
        answer_request(head("HEAD /" + settings.token + "/clip/a.mp4 HTTP/1.1"), settings, serve);
    EXPECT_EQ(response_head(head_answer), response_head(answer));
    // The sink refuses anything it is given, so true shows there was nothing more to send for
    // HEAD.
    EXPECT_TRUE(send_rest(head_answer, serve, [](std::span<const std::uint8_t>) { return false; }));

    // A clip that changes while it is sent breaks the answer: the connection must close.
    clip->resize(10 * 1024 * 1024);
    // The body is set back to one piece, and the old answer, which still announces the full 20
    // MiB, is sent again. The shrunken 10 MiB clip cannot supply that many bytes.
    answer.response.body.resize(range_limit);
    EXPECT_FALSE(send_rest(answer, serve, [](std::span<const std::uint8_t>) { return true; }));
    // A range asked for is answered as asked, even an unusual one.
    const ListenerAnswer ranged = answer_request(
        head("GET /" + settings.token + "/clip/a.mp4 HTTP/1.1", "Range: items=0-\r\n"), settings,
        serve);
    // A range in the "items" unit gets 200 and the whole clip, now 10 MiB, just as a request with
    // no range would.
    EXPECT_EQ(ranged.response.status, 200);
    EXPECT_EQ(*response_header(ranged.response, "content-length"), std::to_string(clip->size()));
}

TEST(ListenerRules, FindsTheEndOfAHead) {
    // A head without its blank line has length 0. "GET / HTTP/1.1" is 14 bytes, plus 4 for the two
    // CRLFs makes 18, stopping before the next request's bytes.
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\nHost: x\r\n"), 0U);
    EXPECT_EQ(head_length("GET / HTTP/1.1\r\n\r\nGET"), 18U);
    // same_secret needs equal length as well as equal bytes.
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "abcd"));
}

}  // namespace
}  // namespace nurvo::media_serving
