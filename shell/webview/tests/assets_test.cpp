// The asset table made by the build step, and serving it: content type, nosniff, the page's
// policy with its inline script's hash (recomputed here from the page's text), the style nonce.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "shell/webview/assets.h"
#include "shell/webview/policy.h"

namespace nurvo::webview {

// This is the asset table built from the test pages. Its length is kept beside it because the
// declaration of an array of unknown bound carries no size.
extern const Asset test_assets[];
extern const std::size_t test_assets_size;

namespace {

// The file is read in binary so its bytes compare exactly with the embedded copy. A file that
// cannot be opened reads as an empty string.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(NURVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An absent header reads as "(none)", so a failure shows it as text. The tests ask for the same
// header as "content-type" and as "Content-Type" and expect the same answer.
std::string header(const Response& response, std::string_view name) {
    const std::string* value = find_header(response.headers, name);
    return value != nullptr ? *value : "(none)";
}

// The table holds page.html, then its script, then its stylesheet, each with a UTF-8 content type.
TEST(Assets, TheTableHoldsTheListedFilesExactly) {
    const std::span<const Asset> assets{test_assets, test_assets_size};
    ASSERT_EQ(assets.size(), 3U);
    EXPECT_EQ(assets[0].path, "page.html");
    EXPECT_EQ(assets[0].content_type, "text/html; charset=utf-8");
    EXPECT_EQ(assets[1].content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(assets[2].content_type, "text/css; charset=utf-8");
    const std::string page = read_source("shell/webview/tests/pages/page.html");
    EXPECT_EQ(std::string(assets[0].bytes.begin(), assets[0].bytes.end()), page);
    // One inline script (the one with src is not inline), hashed over its exact text.
    ASSERT_EQ(assets[0].script_hashes.size(), 1U);
    // The page's hash equals script_hash of the inline script's exact text, with nothing around
    // it.
    EXPECT_EQ(assets[0].script_hashes[0], script_hash("window.inlineRan = true;"));
    EXPECT_TRUE(assets[1].script_hashes.empty());
}

TEST(Assets, APageIsServedWithItsPolicyAndAFreshStyleNonce) {
    // The extra hash "INJECTED" is written into the page's script-src after the page's own inline
    // hash.
    const AssetServer server({test_assets, test_assets_size}, linux_origins(), {"INJECTED"});
    // The query is dropped before lookup. A later request without the leading slash finds the same
    // asset.
    const Response first = server.respond("/page.html?x=1");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(header(first, "content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(first, "X-Content-Type-Options"), "nosniff");
    const std::string policy = header(first, "Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self' 'sha256-" + script_hash("window.inlineRan = true;") +
                          "' 'sha256-INJECTED';"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline';"), std::string::npos);

    const std::string body(first.body.begin(), first.body.end());
    EXPECT_EQ(body.find(style_nonce_placeholder), std::string::npos);
    const std::size_t at = body.find("<style nonce=\"");
    ASSERT_NE(at, std::string::npos);
    // Adding 14 skips the 14 characters of `<style nonce="`. The nonce runs up to the next quote
    // and is 22 characters long.
    const std::string nonce = body.substr(at + 14, body.find('"', at + 14) - at - 14);
    EXPECT_EQ(nonce.size(), 22U);
    // Styles are allowed through 'unsafe-inline', so the nonce never needs to appear in the
    // policy.
    EXPECT_EQ(policy.find(nonce), std::string::npos);  // the policy does not need it
    // A second response gets a new nonce, so the first one is absent from its body.
    const Response second = server.respond("page.html");
    EXPECT_EQ(std::string(second.body.begin(), second.body.end()).find(nonce), std::string::npos);
}

TEST(Assets, OtherFilesHaveTheirTypeAndNoPolicy) {
    const AssetServer server({test_assets, test_assets_size}, linux_origins(), {});
    const Response script = server.respond("/page.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(header(script, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(header(script, "X-Content-Type-Options"), "nosniff");
    // Only HTML pages carry a policy; other files get their content type and nosniff.
    EXPECT_EQ(header(script, "Content-Security-Policy"), "(none)");
    const Response missing = server.respond("/missing.html");
    // A missing file is answered 404 and still carries nosniff.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(header(missing, "X-Content-Type-Options"), "nosniff");
}

// embedded_assets is the table built into the program, and it holds library.html.
TEST(Assets, TheProgramCarriesItsPages) {
    const AssetServer server(embedded_assets(), native_origins(), {});
    EXPECT_NE(server.find("library.html"), nullptr);
}

}  // namespace
}  // namespace nurvo::webview
