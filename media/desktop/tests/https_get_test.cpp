// The whole-body GET over a scripted transport: what it asks the transport for, the body it
// collects against the limit, and the user's text for each failure under both platforms' wordings.
#include "media/desktop/https_get.h"

#include <gtest/gtest.h>

namespace nurvo::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wording as for bare reasons: the step and the host are added to the transport's text.
constexpr TransportWording bare_reasons{.connect_names_host = true, .step_before_text = true};
// With neither flag set, the transport's text is passed through. The exceptions are failures that
// https_get words itself, such as a status or too large.
constexpr TransportWording named_steps{.connect_names_host = false, .step_before_text = false};

// Hands the sink its chunks in order as a transport would, stopping when the sink says so, then
// fails with `failure` if there is one. Remembers the URL and options it was given.
struct ScriptedStream {
    std::vector<Bytes> chunks;
    std::optional<StreamError> failure;
    std::vector<std::string> urls;
    StreamOptions seen;

    // The returned function captures `this`, so the ScriptedStream must outlive every call. `urls`
    // and `seen` are updated on each call.
    HttpsStream function() {
        return [this](std::string_view url, const StreamOptions& options,
                      const ChunkSink& sink) -> tl::expected<void, StreamError> {
            urls.emplace_back(url);
            seen = options;
            for (const Bytes& chunk : chunks) {
                if (!sink(chunk, std::nullopt)) {
                    // A refusing sink is reported as `stopped` with status 200; https_get words
                    // that failure as "response too large".
                    return tl::unexpected(
                        StreamError{StreamFailure::stopped, 200, "stopped", std::nullopt});
                }
            }
            if (failure) {
                return tl::unexpected(*failure);
            }
            return {};
        };
    }
};

// Turns a result into its message, or "(success)", so that a mismatch prints readably either way.
std::string error_of(const Result<Bytes>& result) {
    return result ? std::string("(success)") : result.error().message;
}

TEST(HttpsGet, CollectsTheBodyUpToTheLimit) {
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        std::size_t limit;
        std::optional<std::size_t> body_size;  // none: "response too large"
    };
    // The edges of the limit: exactly 8 of 8 passes, while 9 fails whether it comes in one chunk
    // or in the last of two. With a zero limit, only an empty body passes.
    const Case cases[] = {
        {"no body", {}, 0, 0},
        {"one chunk within", {Bytes(5, 1)}, 8, 5},
        {"chunks up to exactly the limit", {Bytes(4, 1), Bytes(4, 2)}, 8, 8},
        {"one byte over in the last chunk", {Bytes(4, 1), Bytes(5, 2)}, 8, std::nullopt},
        {"one chunk over", {Bytes(9, 1)}, 8, std::nullopt},
        {"anything over a zero limit", {Bytes(1, 1)}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedStream stream;
        stream.chunks = c.chunks;
        const Result<Bytes> got = https_get("https://example.com/games.json", c.limit, {},
                                            bare_reasons, stream.function());
        // An empty `body_size` expects the collector's refusal, which comes back through the
        // `stopped` failure as "response too large".
        if (!c.body_size) {
            EXPECT_EQ(error_of(got), "response too large") << c.what;
            continue;
        }
        ASSERT_TRUE(got) << c.what << ": " << error_of(got);
        Bytes expected;
        for (const Bytes& chunk : c.chunks) {
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(*got, expected) << c.what;
        EXPECT_EQ(got->size(), *c.body_size) << c.what;
    }
}

TEST(HttpsGet, AsksTheTransportForTheURLWithTheLimitsAndThePlatformsSettings) {
    ScriptedStream stream;
    StreamOptions platform;
    platform.stall_limit = std::chrono::seconds(3);
    platform.ca_file = "ca.pem";
    platform.connect_to = "localhost:443:127.0.0.1:8443";
    platform.max_body_bytes = 1;
    platform.max_redirects = 0;
    // The platform's `max_body_bytes` and `max_redirects` are replaced with the caller's limit and
    // 10. `stall_limit`, `ca_file` and `connect_to` pass through. A URL without a path is sent
    // with "/" added.
    ASSERT_TRUE(https_get("https://example.com", 4096, platform, named_steps, stream.function()));
    EXPECT_EQ(stream.urls, std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(stream.seen.max_body_bytes, 4096u);
    EXPECT_EQ(stream.seen.max_redirects, 10);
    EXPECT_EQ(stream.seen.stall_limit, std::chrono::seconds(3));
    EXPECT_EQ(stream.seen.ca_file, "ca.pem");
    EXPECT_EQ(stream.seen.connect_to, "localhost:443:127.0.0.1:8443");
}

TEST(HttpsGet, RefusesURLsItWouldNotFetchWithoutAskingTheTransport) {
    struct Case {
        std::string_view url;
        std::string error;
        ErrorKind kind;
    };
    // The scheme check is exact and case-sensitive. A port, credentials or an empty host are
    // refused as a connection failure that names the host as written, before the transport sees
    // the URL.
    const Case cases[] = {
        {"http://example.com/x", "only https:// URLs are fetched", ErrorKind::invalid_input},
        {"HTTPS://example.com/x", "only https:// URLs are fetched", ErrorKind::invalid_input},
        {"https://example.com:8443/x", "cannot connect to example.com:8443", ErrorKind::other},
        {"https://user@example.com/x", "cannot connect to user@example.com", ErrorKind::other},
        {"https:///x", "cannot connect to ", ErrorKind::other},
    };
    for (const Case& c : cases) {
        // Both wordings must give the same texts here, because these refusals come from https_get
        // itself.
        for (const TransportWording& wording : {bare_reasons, named_steps}) {
            ScriptedStream stream;
            const Result<Bytes> got = https_get(c.url, 100, {}, wording, stream.function());
            ASSERT_FALSE(got) << c.url;
            EXPECT_EQ(got.error().message, c.error) << c.url;
            EXPECT_EQ(got.error().kind, c.kind) << c.url;
            EXPECT_TRUE(stream.urls.empty()) << c.url;
        }
    }
}

TEST(HttpsGet, WordsEachFailureOfTheTransport) {
    struct Case {
        StreamFailure failure;
        std::uint32_t status;
        std::string text;
        std::string with_bare_reasons;
        std::string with_named_steps;
    };
    // Under bare reasons, the step depends on the failure and the status: `refused` gives "HTTP
    // response: ", a transfer with status 0 gives "HTTP send: ", and one after an answer gives
    // "HTTP read: "; `connect` names the host. For status and too_large, https_get makes the text,
    // so the transport's empty text never shows.
    const Case cases[] = {
        {StreamFailure::connect, 0, "Could not connect to server", "cannot connect to example.com",
         "Could not connect to server"},
        {StreamFailure::refused, 301, "Protocol \"http\" not supported",
         "HTTP response: Protocol \"http\" not supported", "Protocol \"http\" not supported"},
        {StreamFailure::transfer, 0, "SSL certificate problem",
         "HTTP send: SSL certificate problem", "SSL certificate problem"},
        {StreamFailure::transfer, 200, "Timeout was reached", "HTTP read: Timeout was reached",
         "Timeout was reached"},
        {StreamFailure::status, 404, "", "HTTP 404 for https://example.com",
         "HTTP 404 for https://example.com"},
        {StreamFailure::too_large, 200, "", "response too large", "response too large"},
        {StreamFailure::stopped, 200, "stopped", "response too large", "response too large"},
    };
    for (const Case& c : cases) {
        ScriptedStream stream;
        // One fresh ScriptedStream serves both calls. With no chunks the sink is never called, and
        // the scripted failure is returned each time.
        stream.failure = StreamError{c.failure, c.status, c.text, std::nullopt};
        // The status text names the URL as the caller wrote it, not as it was sent.
        EXPECT_EQ(
            error_of(https_get("https://example.com", 100, {}, bare_reasons, stream.function())),
            c.with_bare_reasons)
            << c.text;
        EXPECT_EQ(
            error_of(https_get("https://example.com", 100, {}, named_steps, stream.function())),
            c.with_named_steps)
            << c.text;
    }
}

}  // namespace
}  // namespace nurvo::desktop
