/*
 * Checks the JSON writer's output byte for byte: string escaping, replacement of bytes that are
 * not well-formed UTF-8, the number texts of write_double, and the compact and pretty layouts of
 * Writer. The helpers as_string and as_double give each function a fresh string, since both append
 * to whatever they are given.
 */
#include "core/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/parse.h"

namespace nurvo::json {
namespace {

using namespace std::string_literals;

std::string as_string(std::string_view text) {
    std::string out;
    write_string(out, text);
    return out;
}

std::string as_double(double value) {
    std::string out;
    write_double(out, value);
    return out;
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string text;
        const char* written;
    };
    // Only quotes, backslashes and bytes below 0x20 are escaped; '/', 0x7f and well-formed
    // multi-byte sequences are copied unchanged.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\0"s, R"("\u0000")"},
        {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
        {"/", R"("/")"},
        {"\x7f", "\"\x7f\""},
        {"C:\\Clips\\new", R"("C:\\Clips\\new")"},
        {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_string(c.text), c.written);
    }
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(as_string("a\xFF"), "\"a" + replacement + "\"");
    // 0xC3 announces a two-byte sequence, but the text ends after one byte, so that byte is
    // replaced.
    EXPECT_EQ(as_string("\xC3"), "\"" + replacement + "\"");  // cut short
    // After the lead 0xED a second byte may be at most 0x9F, so 0xA0 breaks the sequence and each
    // of the three bytes is replaced on its own.
    EXPECT_EQ(as_string("\xED\xA0\x80"), "\"" + replacement + replacement + replacement + "\"");
    // 0xC0 is never a lead byte and 0xAF alone is a continuation byte, so each is replaced; the
    // quote after them is still escaped.
    EXPECT_EQ(as_string("\xC0\xAF\""), "\"" + replacement + replacement + "\\\"\"");  // overlong
}

TEST(JsonWriter, ShortestFloats) {
    struct Case {
        double value;
        const char* written;
    };
    // Exponents from -4 to 15 give positional text: 1e-4 becomes 0.0001, while 1.5e-5 keeps the
    // scientific form 1.5e-05. Whole values gain ".0", and from 1e16 on the exponent form is used.
    const Case cases[] = {
        {60.0, "60.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1e-4, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {123456.789, "123456.789"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.25e17, "1.25e+17"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {100000.0, "100000.0"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_double(c.value), c.written);
    }
}

TEST(JsonWriter, CompactAndPrettyLayouts) {
    auto tree =
        parse(R"({"a":1,"b":[],"c":{},"d":[true,null,{"e":"f"}],"g":-3,"h":-0})", Form::pipe);
    ASSERT_TRUE(tree.has_value());
    std::string compact;
    write(compact, *tree, Layout::compact);
    // The "-0" is kept because it is stored as a negative_integer zero, which value() writes with
    // its sign.
    EXPECT_EQ(compact, R"({"a":1,"b":[],"c":{},"d":[true,null,{"e":"f"}],"g":-3,"h":-0})");
    std::string pretty;
    write(pretty, *tree, Layout::pretty);
    EXPECT_EQ(pretty,
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [],\n"
              "  \"c\": {},\n"
              "  \"d\": [\n"
              "    true,\n"
              "    null,\n"
              "    {\n"
              "      \"e\": \"f\"\n"
              "    }\n"
              "  ],\n"
              "  \"g\": -3,\n"
              "  \"h\": -0\n"
              "}");
}

TEST(JsonWriter, TopLevelScalarsAndEmptyContainers) {
    std::string out;
    // A top-level value has no open container, so no comma, newline or indentation is added even
    // in the pretty layout.
    Writer(out, Layout::pretty).string("x");
    EXPECT_EQ(out, "\"x\"");
    out.clear();
    Writer writer(out, Layout::pretty);
    writer.begin_array();
    writer.end_array();
    EXPECT_EQ(out, "[]");
}

}  // namespace
}  // namespace nurvo::json
