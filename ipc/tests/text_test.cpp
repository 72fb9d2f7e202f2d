/*
 * Checks the text helpers. One trims Unicode white space from the end of a string only. The other
 * builds a fallback error line whose message is escaped, so the line stays a single JSON object.
 */
#include "ipc/text.h"

#include <gtest/gtest.h>

#include "ipc/server.h"

namespace nurvo::ipc {
namespace {

TEST(TrimEndWhiteSpace, RemovesEveryUnicodeWhiteSpaceAtTheEndOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // U+0085, U+1680 and the range U+2000 to U+200A count as white space, while a plain letter
    // such as é stays.
    const Case cases[] = {
        {"abc", "abc"},
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"abc\r\n", "abc"},
        {"abc\u00A0", "abc"},
        {"abc\u3000\u2028\u2029\u202F\u205F\u1680\u0085", "abc"},
        {"abc\u2000\u200A", "abc"},
        {"\u00A0abc", "\u00A0abc"},  // only the end is trimmed
        {"abc\u200B", "abc\u200B"},  // zero width space is not white space
        {"abc\u00E9", "abc\u00E9"},
        {"a b ", "a b"},
        {"\u3000", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_end_white_space(c.text), c.trimmed) << c.text;
    }
}

TEST(FallbackErrorLine, KeepsTheLineOneValidJsonObject) {
    EXPECT_EQ(fallback_error_line("not valid Unicode"),
              R"({"kind":"error","message":"not valid Unicode"})");
    EXPECT_EQ(fallback_error_line("a \"quoted\"\nbreak\\ \x01/\u00E9"),
              "{\"kind\":\"error\",\"message\":\"a \\\"quoted\\\"\\nbreak\\\\ \\u0001/\u00E9\"}");
}

}  // namespace
}  // namespace nurvo::ipc
