/*
 * Checks percent_decode against a table of inputs, each row expecting either exact decoded bytes
 * or an error message. The rows show that escapes take either letter case and that '+' is left as
 * it is. Escaped slashes, dots and NUL are decoded rather than refused. A decoded result, raw
 * input bytes included, must be valid UTF-8 or fail with bad UTF-8.
 */
#include "shell/clip_server/percent.h"

#include <gtest/gtest.h>

namespace nurvo::media_serving {
namespace {

TEST(PercentDecode, DecodesEscapesAndRefusesBrokenOnes) {
    struct Case {
        std::string_view text;
        std::string_view decoded;  // empty with an error
        std::string_view error;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the single NUL byte of the %00 row; a plain literal would make that
    // expected value empty.
    const Case cases[] = {
        {"", "", ""},
        {"/clip/a%20b.mp4", "/clip/a b.mp4", ""},
        {"%C3%A9", "\xC3\xA9", ""},
        {"%c3%a9", "\xC3\xA9", ""},
        {"a+b", "a+b", ""},
        {"%2B", "+", ""},
        {"%2E%2E%2F", "../", ""},
        {"%00", "\0"sv, ""},
        {"%", "", "bad escape"},
        {"%4", "", "bad escape"},
        {"a%4", "", "bad escape"},
        {"%zz", "", "bad escape"},
        {"%4g", "", "bad escape"},
        {"%%41", "", "bad escape"},
        {"%C3", "", "bad UTF-8"},
        {"%FF", "", "bad UTF-8"},
        {"%C0%AF", "", "bad UTF-8"},     // an overlong "/"
        {"%ED%A0%80", "", "bad UTF-8"},  // a surrogate
        {"\xC3", "", "bad UTF-8"},       // raw bytes are checked as well
    };
    for (const Case& c : cases) {
        const auto decoded = percent_decode(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(*decoded, c.decoded) << c.text;
        } else {
            ASSERT_FALSE(decoded) << c.text;
            EXPECT_EQ(decoded.error().message, c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace nurvo::media_serving
