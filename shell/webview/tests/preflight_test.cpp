// The invoke origin's answers to CORS preflights: only the pages' origin may POST.
#include <gtest/gtest.h>

#include "shell/webview/preflight.h"

namespace nurvo::webview {
namespace {

// The only origin preflight_response is given as allowed.
constexpr std::string_view pages = "http://app.localhost";

// An OPTIONS preflight to the invoke origin, carrying only the given headers and an empty body.
Request preflight(Headers headers) {
    return Request{"OPTIONS", "http://ipc.localhost/status", std::move(headers), {}};
}

// An accepted preflight is answered 204 with no body and exactly these five headers in this order;
// the announced header list is echoed unchanged.
TEST(Preflight, ThePagesOriginMayPostWithTheHeadersItAnnounces) {
    const Response answer = preflight_response(
        preflight({{"Origin", "http://app.localhost"},
                   {"Access-Control-Request-Method", "POST"},
                   {"Access-Control-Request-Headers", "content-type, x-nurvo-name"}}),
        pages);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.headers,
              (Headers{{"Access-Control-Allow-Origin", "http://app.localhost"},
                       {"Access-Control-Allow-Methods", "POST"},
                       {"Access-Control-Max-Age", "600"},
                       {"Vary", "Origin"},
                       {"Access-Control-Allow-Headers", "content-type, x-nurvo-name"}}));
    EXPECT_TRUE(answer.body.empty());
}

TEST(Preflight, OtherOriginsMethodsAndMissingFieldsAreRefused) {
    // Each entry breaks one condition: a different host, a different port, the literal origin
    // "null", method PUT, no requested method, no Origin.
    const std::vector<Headers> refused = {
        {{"Origin", "http://evil.localhost"}, {"Access-Control-Request-Method", "POST"}},
        {{"Origin", "http://app.localhost:8080"}, {"Access-Control-Request-Method", "POST"}},
        {{"Origin", "null"}, {"Access-Control-Request-Method", "POST"}},
        {{"Origin", "http://app.localhost"}, {"Access-Control-Request-Method", "PUT"}},
        {{"Origin", "http://app.localhost"}},
        {{"Access-Control-Request-Method", "POST"}},
    };
    for (const Headers& headers : refused) {
        const Response answer = preflight_response(preflight(headers), pages);
        EXPECT_EQ(answer.status, 403);
        // A refusal carries no allow-origin header at all, not even an empty one.
        EXPECT_EQ(find_header(answer.headers, "access-control-allow-origin"), nullptr);
    }
}

// The preflight itself is still accepted with 204, but a header list containing CR LF is left out
// of the answer instead of being echoed, so no text from it reaches the response headers.
TEST(Preflight, AnAnnouncedHeaderListThatCouldCarryAnythingElseIsNotEchoed) {
    const Response answer = preflight_response(
        preflight({{"Origin", "http://app.localhost"},
                   {"Access-Control-Request-Method", "POST"},
                   {"Access-Control-Request-Headers", "content-type\r\nSet-Cookie: a=b"}}),
        pages);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(find_header(answer.headers, "access-control-allow-headers"), nullptr);
}

}  // namespace
}  // namespace nurvo::webview
