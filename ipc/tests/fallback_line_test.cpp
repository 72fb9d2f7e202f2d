/*
 * Checks that fallback_error_line escapes quotes, line breaks, backslashes and control characters
 * into one valid JSON line, while non-ASCII text passes through unescaped.
 */
#include <gtest/gtest.h>

#include "ipc/server.h"

namespace nurvo::ipc {
namespace {

TEST(FallbackErrorLine, KeepsTheLineOneValidJsonObject) {
    EXPECT_EQ(fallback_error_line("not valid Unicode"),
              R"({"kind":"error","message":"not valid Unicode"})");
    EXPECT_EQ(fallback_error_line("a \"quoted\"\nbreak\\ \x01/\u00E9"),
              "{\"kind\":\"error\",\"message\":\"a \\\"quoted\\\"\\nbreak\\\\ \\u0001/\u00E9\"}");
}

}  // namespace
}  // namespace nurvo::ipc
