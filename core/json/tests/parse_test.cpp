/*
 * Pins down the parser's behaviour with small texts: the kind each number gets, key order and
 * duplicate keys in each form, string decoding, the nesting limit, and the exact error text and
 * position for malformed input. `parse_ok` and `parse_error` record a test failure on the
 * unexpected outcome but still return a value, so one bad case in a loop does not stop the others.
 */
#include "core/json/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace nurvo::json {
namespace {

using namespace std::string_literals;

Value parse_ok(std::string_view text, Form form = Form::pipe) {
    auto tree = parse(text, form);
    EXPECT_TRUE(tree.has_value()) << text << ": " << (tree ? "" : tree.error().message);
    return tree ? std::move(*tree) : Value();
}

std::string parse_error(std::string_view text, Form form = Form::pipe) {
    auto tree = parse(text, form);
    EXPECT_FALSE(tree.has_value()) << text;
    return tree ? std::string() : tree.error().message;
}

// Integers within range keep an integer kind, split by sign. Any fraction or exponent gives
// floating even for whole values like 60.0 or 6e1. Integers above the uint64 maximum or below the
// int64 minimum also become floating, and -0 stays negative_integer while -0.0 is floating.
TEST(JsonParse, NumbersKeepTheKindTheTextGave) {
    struct Case {
        const char* text;
        Kind kind;
        double value;  // compared through the kind's accessor
    };
    const Case cases[] = {
        {"0", Kind::unsigned_integer, 0},
        {"60", Kind::unsigned_integer, 60},
        {"4294967296", Kind::unsigned_integer, 4294967296.0},
        {"-1", Kind::negative_integer, -1},
        {"-0", Kind::negative_integer, 0},
        {"60.0", Kind::floating, 60},
        {"6e1", Kind::floating, 60},
        {"1E2", Kind::floating, 100},
        {"-0.0", Kind::floating, -0.0},
        {"1.5", Kind::floating, 1.5},
        {"18446744073709551616", Kind::floating, 18446744073709551616.0},
        {"-9223372036854775809", Kind::floating, -9223372036854775809.0},
    };
    for (const Case& c : cases) {
        const Value value = parse_ok(c.text);
        ASSERT_EQ(value.kind(), c.kind) << c.text;
        switch (c.kind) {
            case Kind::unsigned_integer:
                EXPECT_EQ(static_cast<double>(value.as_unsigned()), c.value) << c.text;
                break;
            case Kind::negative_integer:
                EXPECT_EQ(static_cast<double>(value.as_negative()), c.value) << c.text;
                break;
            default:
                EXPECT_EQ(value.as_double(), c.value) << c.text;
        }
    }
    // The extremes of each integer kind are checked exactly outside the table, because a double
    // cannot hold 18446744073709551615.
    EXPECT_EQ(parse_ok("18446744073709551615").as_unsigned(), 18446744073709551615u);
    EXPECT_EQ(parse_ok("-9223372036854775808").as_negative(), INT64_MIN);
}

TEST(JsonParse, PipeTreeKeepsTextOrderAndRepeatedKeys) {
    // In the pipe form, repeated keys stay in text order and find returns the first match.
    const Value tree = parse_ok(R"({"b":1,"a":2,"b":3})", Form::pipe);
    ASSERT_EQ(tree.members().size(), 3u);
    EXPECT_EQ(tree.members()[0].key, "b");
    EXPECT_EQ(tree.members()[1].key, "a");
    EXPECT_EQ(tree.members()[2].key, "b");
    EXPECT_EQ(tree.members()[2].value.as_unsigned(), 3u);
    EXPECT_EQ(tree.find("b")->as_unsigned(), 1u);
}

TEST(JsonParse, PagesTreeHoldsEachKeyOnceInByteOrderLaterWins) {
    // Four keys remain, sorted byte-wise, so the capital Z comes first and the non-ASCII key last
    // because its leading byte is above every ASCII byte. The later "b" and "a" win.
    const Value tree =
        parse_ok(R"({"b":1,"é":1,"a":2,"b":3,"Z":0,"a":{"y":1,"x":2,"y":5}})", Form::pages);
    ASSERT_EQ(tree.members().size(), 4u);
    EXPECT_EQ(tree.members()[0].key, "Z");
    EXPECT_EQ(tree.members()[1].key, "a");
    EXPECT_EQ(tree.members()[2].key, "b");
    EXPECT_EQ(tree.members()[3].key, "\xC3\xA9");
    EXPECT_EQ(tree.find("b")->as_unsigned(), 3u);
    const Value& inner = *tree.find("a");  // the later "a", itself made unique
    ASSERT_TRUE(inner.is_object());
    ASSERT_EQ(inner.members().size(), 2u);
    EXPECT_EQ(inner.members()[0].key, "x");
    // x sorts before y, and the second y, with value 5, wins.
    EXPECT_EQ(inner.find("y")->as_unsigned(), 5u);
    // Objects inside arrays too.
    const Value list = parse_ok(R"([{"k":1,"k":2}])", Form::pages);
    EXPECT_EQ(list.items()[0].members().size(), 1u);
    EXPECT_EQ(list.items()[0].find("k")->as_unsigned(), 2u);
}

TEST(JsonParse, StringsAreDecoded) {
    // Escapes decode to UTF-8, including a surrogate pair that becomes one four-byte character.
    EXPECT_EQ(parse_ok(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")").as_string(),
              "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
    // An escaped NUL is kept inside the string, and the s suffix builds a std::string that holds
    // that one byte.
    EXPECT_EQ(parse_ok(R"("\u0000")").as_string(), "\0"s);
}

TEST(JsonParse, WhiteSpaceAroundTheValue) {
    EXPECT_TRUE(parse_ok(" \t\r\n{} \t\r\n").is_object());
}

TEST(JsonParse, NestingLimit) {
    // 128 open brackets is exactly max_depth and parses. The 129th bracket fails, reported at its
    // own column, 129.
    const std::string deepest_allowed = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse(deepest_allowed, Form::pipe).has_value());
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_error(too_deep), "recursion limit exceeded at line 1 column 129");
    std::string objects;
    // Objects count toward the same depth as arrays.
    for (int level = 0; level < 129; ++level) {
        objects += "{\"a\":";
    }
    EXPECT_EQ(parse_error(objects).rfind("recursion limit exceeded", 0), 0u);
    // A million open brackets fail at the limit without recursing or reading further.
    EXPECT_EQ(parse_error(std::string(1'000'000, '[')),
              "recursion limit exceeded at line 1 column 129");
}

TEST(JsonParse, SyntaxErrorsWithTheirPositions) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"{\"a\":1}\n{\"b\":2}", "trailing characters at line 2 column 1"},
        {"{}\0"s, "trailing characters at line 1 column 3"},
        {"[1,\0]"s, "expected value at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 10"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"[1,", "EOF while parsing a list at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":", "EOF while parsing an object at line 1 column 5"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"{\n  \"a\": trux\n}", "expected value at line 2 column 11"},
        {"1e999", "number out of range at line 1 column 5"},
        {"-1e999", "number out of range at line 1 column 6"},
    };
    // Each message carries the position of the last character consumed. Empty input reports column
    // 0, "{} x" reports column 4 at the x after skipping the space, and a new line restarts at
    // column 1. "1e999" fails at column 5, the number's last digit.
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.text), c.message) << c.text;
    }
}

TEST(JsonParse, MalformedStringsAndNumbersCarryTheLexersReason) {
    for (const std::string text :
         {"\"a\nb\"", "[\"\xFF\"]", "\"\\ud800\"", "\"\\x\"", "01", "-", "1.", "\"abc"}) {
        // These inputs fail inside the string or number scanner, so the message must carry a
        // position but not the generic "expected value" text.
        const std::string message = parse_error(text);
        EXPECT_NE(message.find(" at line "), std::string::npos) << message;
        EXPECT_EQ(message.find("expected value"), std::string::npos) << text << ": " << message;
    }
}

TEST(JsonParse, NodesRememberWhereTheyEnded) {
    const Value tree = parse_ok("{\"a\": [1, 22],\n \"b\": null}");
    const Member& a = tree.members()[0];
    EXPECT_EQ(a.key_end, (Position{1, 4}));
    EXPECT_EQ(a.value.end(), (Position{1, 13}));
    EXPECT_EQ(a.value.items()[1].end(), (Position{1, 12}));
    const Member& b = tree.members()[1];
    EXPECT_EQ(b.key_end, (Position{2, 4}));
    EXPECT_EQ(b.value.end(), (Position{2, 10}));
    EXPECT_EQ(tree.end(), (Position{2, 11}));
}

}  // namespace
}  // namespace nurvo::json
