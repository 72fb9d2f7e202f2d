/*
 * Checks that base64 decode accepts only canonical, padded text in the standard alphabet. Each
 * rejection must carry an exact message that names the bad length, the bad padding, or the first
 * bad character with its offset.
 */
#include "core/support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace nurvo::base64 {
namespace {

TEST(Base64Decode, CanonicalTextsOnly) {
    struct Case {
        std::string_view text;
        std::string_view bytes;  // when accepted
        std::string_view error;  // empty: accepted
    };
    // Length is checked before characters, so "Zm9v\n" reports length 5, not the newline. Offsets
    // count from zero. A non-ASCII byte is reported in hex rather than quoted.
    const Case cases[] = {
        {"", "", ""},
        {"Zg==", "f", ""},
        {"Zm8=", "fo", ""},
        {"Zm9v", "foo", ""},
        {"Zm9vYmFy", "foobar", ""},
        {"+/+/", "\xFB\xFF\xBF", ""},
        {"Zg=", "", "invalid length 3"},
        {"Zg", "", "invalid length 2"},
        {"Zh==", "", "invalid padding"},  // the unused bits must be zero
        {"Zm9=", "", "invalid padding"},
        {"Z===", "", "invalid character '=' at 1"},
        {"Zg==Zg==", "", "invalid character '=' at 2"},
        {"Zm-v", "", "invalid character '-' at 2"},
        {"Zm_v", "", "invalid character '_' at 2"},
        {"Zm9v\n", "", "invalid length 5"},
        {"Zm 9", "", "invalid character ' ' at 2"},
        {"Zm\x80v", "", "invalid character 0x80 at 2"},
    };
    for (const Case& c : cases) {
        auto bytes = decode(c.text);
        if (c.error.empty()) {
            // ASSERT stops the loop on an unexpected failure, so bytes-> never dereferences an
            // empty result.
            ASSERT_TRUE(bytes) << c.text << ": " << bytes.error().message;
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.bytes) << c.text;
        } else {
            ASSERT_FALSE(bytes) << c.text;
            EXPECT_EQ(bytes.error().message, c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace nurvo::base64
