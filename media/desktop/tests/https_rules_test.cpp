#include "media/desktop/https_rules.h"

#include <gtest/gtest.h>

namespace nurvo::desktop {
namespace {

TEST(SplitHttpsUrl, HostAndPathAsWritten) {
    struct Case {
        std::string_view url;
        std::string host;
        std::string path;
    };
    const Case cases[] = {
        {"https://example.com/games.json", "example.com", "/games.json"},
        {"https://example.com", "example.com", "/"},
        {"https://example.com/a/b?x=1&y=%20", "example.com", "/a/b?x=1&y=%20"},
        {"https://example.com:8443/x", "example.com:8443", "/x"},
        {"https://", "", "/"},
    };
    for (const Case& c : cases) {
        const Result<HttpsTarget> target = split_https_url(c.url);
        ASSERT_TRUE(target) << c.url;
        EXPECT_EQ(target->host, c.host) << c.url;
        EXPECT_EQ(target->path, c.path) << c.url;
    }
    // The prefix match is case-sensitive, and every refusal carries the same message.
    for (const std::string_view refused :
         {"http://example.com/", "HTTPS://example.com/", "ftp://x", "example.com", ""}) {
        const Result<HttpsTarget> target = split_https_url(refused);
        ASSERT_FALSE(target) << refused;
        EXPECT_EQ(target.error().message, "only https:// URLs are fetched");
    }
}

TEST(HttpsTexts, UserAgentAndStatus) {
    EXPECT_EQ(user_agent(), "Nurvo/1.1.0");
    EXPECT_EQ(status_error(404, "https://localhost/missing"),
              "HTTP 404 for https://localhost/missing");
}

TEST(BodyCollector, ExactlyTheLimitPassesOneMoreByteDoesNot) {
    const std::vector<std::uint8_t> chunk(4, 7);
    // Two 4-byte chunks reach exactly 8, which passes, so the limit is inclusive.
    BodyCollector exact(8);
    EXPECT_TRUE(exact.append(chunk));
    EXPECT_TRUE(exact.append(chunk));
    EXPECT_TRUE(exact.append({}));
    EXPECT_FALSE(exact.over_limit());
    EXPECT_EQ(std::move(exact).take().size(), 8u);

    BodyCollector over(7);
    EXPECT_TRUE(over.append(chunk));
    // 4 + 4 = 8 is more than 7, so the second append fails.
    EXPECT_FALSE(over.append(chunk));
    EXPECT_TRUE(over.over_limit());
    EXPECT_FALSE(over.append(std::vector<std::uint8_t>(0)));  // stays refused

    // With limit 0 an empty append still passes, while a single byte is already over.
    BodyCollector empty_limit(0);
    EXPECT_TRUE(empty_limit.append({}));
    EXPECT_FALSE(empty_limit.append(std::vector<std::uint8_t>(1)));
}

}  // namespace
}  // namespace nurvo::desktop
