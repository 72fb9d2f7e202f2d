/*
 * Exercises read_record and the readers built on it by parsing JSON text in both forms and reading
 * the result into a small Entry record or into single variables. Entry::from_json binds a Field
 * array to the members of a local Entry and lets read_record fill them. This checks the same
 * record both as an object with keys and as an array of values in declared order. Error tests
 * compare only the start of each message, using rfind at 0, against the wording expected for each
 * form. The tagged-message test keeps its parsed trees alive because read_tagged returns pointers
 * into them.
 */
#include "core/json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/json/parse.h"

namespace nurvo::json {
namespace {

// A record shaped like the later ones: required members, defaults, an option, a list.
struct Entry {
    std::string name;
    // These defaults (size 7, no note, no marks) are what an absent member leaves in place, since
    // only name is marked required.
    std::uint32_t size = 7;
    std::optional<std::string> note;
    std::vector<std::uint32_t> marks;

    static Result<Entry> from_json(const Value& value, Form form) {
        Entry out;
        // Each Field holds a reference into out, so out must live until read_record returns and is
        // handed back only when the read succeeds.
        const Field fields[] = {
            {"name", out.name, Absence::required},
            {"size", out.size},
            {"note", out.note},
            {"marks", out.marks},
        };
        // On failure the partly filled out is dropped and the reader's error is passed on as it
        // is.
        if (auto read = read_record(value, form, "struct Entry", fields); !read) {
            return fail(std::move(read.error()));
        }
        return out;
    }
    bool operator==(const Entry&) const = default;
};

Result<Entry> read_entry(std::string_view text, Form form) {
    // Malformed text fails here with the parser's own error, before any record rule is checked.
    auto tree = parse(text, form);
    if (!tree) {
        return fail(tree.error());
    }
    return Entry::from_json(*tree, form);
}

constexpr Form both_forms[] = {Form::pipe, Form::pages};

TEST(JsonRecord, ObjectAndArrayShapes) {
    for (Form form : both_forms) {
        // Only name is required, so a one-member object fills name and leaves the three defaults.
        EXPECT_EQ(read_entry(R"({"name":"a"})", form), (Entry{"a", 7, std::nullopt, {}}));
        EXPECT_EQ(read_entry(R"({"marks":[1,2],"note":"n","name":"a","size":0})", form),
                  (Entry{"a", 0, "n", {1, 2}}));
        // An array fills members by position: ["a"] sets name alone, and a null in the third slot
        // leaves note empty.
        EXPECT_EQ(read_entry(R"(["a"])", form), (Entry{"a", 7, std::nullopt, {}}));
        EXPECT_EQ(read_entry(R"(["a",9,null,[3]])", form), (Entry{"a", 9, std::nullopt, {3}}));
        // Unknown members are skipped whatever they hold.
        EXPECT_EQ(read_entry(R"({"zz":[{"deep":1}],"name":"a","Size":"x"})", form),
                  (Entry{"a", 7, std::nullopt, {}}));
    }
}

TEST(JsonRecord, Refusals) {
    struct Case {
        const char* text;
        const char* pipe;   // the error over the pipe
        const char* pages;  // and on the pages; nullptr: reads fine there
    };
    // Columns count the bytes read up to where the reader stopped: `{"name":"a","size":1,"size"`
    // is 27 bytes, so the duplicate is placed at the end of the second key. The duplicate cases
    // read fine on pages because that tree keeps only the last value of a repeated key.
    const Case cases[] = {
        {R"({})", "missing field `name` at line 1 column 2",
         "missing field `name` at line 1 column 2"},
        {R"({"size":1})", "missing field `name`", "missing field `name`"},
        {R"([])", "invalid length 0, expected struct Entry with 4 elements",
         "invalid length 0, expected struct Entry with 4 elements"},
        {R"(["a",1,null,[],5])", "invalid length 5, expected 4 elements in sequence",
         "invalid length 5, expected fewer elements in array"},
        {R"(["a",-1,null,[],5])", "invalid value: integer `-1`, expected u32",
         "invalid value: integer `-1`, expected u32"},
        {R"(null)", "invalid type: null, expected struct Entry",
         "invalid type: null, expected struct Entry"},
        {R"("a")", "invalid type: string \"a\", expected struct Entry",
         "invalid type: string \"a\", expected struct Entry"},
        {R"({"name":"a","size":1,"size":2})", "duplicate field `size` at line 1 column 27",
         nullptr},
        {R"({"name":"a","name":"b"})", "duplicate field `name`", nullptr},
        {R"({"name":"a","marks":{}})", "invalid type: map, expected a sequence",
         "invalid type: map, expected a sequence"},
        {R"({"name":"a","marks":[1,"2"]})", "invalid type: string \"2\", expected u32",
         "invalid type: string \"2\", expected u32"},
        {R"({"name":"a","note":5})", "invalid type: integer `5`, expected a string",
         "invalid type: integer `5`, expected a string"},
        {R"({"name":1})", "invalid type: integer `1`, expected a string",
         "invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : cases) {
        auto pipe = read_entry(c.text, Form::pipe);
        ASSERT_FALSE(pipe.has_value()) << c.text;
        // rfind(prefix, 0) is 0 only when the message starts with the expected text, so detail
        // after it, such as a position, is not compared.
        EXPECT_EQ(pipe.error().message.rfind(c.pipe, 0), 0u)
            << c.text << ": " << pipe.error().message;
        auto pages = read_entry(c.text, Form::pages);
        if (c.pages == nullptr) {
            EXPECT_TRUE(pages.has_value()) << c.text;
        } else {
            ASSERT_FALSE(pages.has_value()) << c.text;
            EXPECT_EQ(pages.error().message.rfind(c.pages, 0), 0u)
                << c.text << ": " << pages.error().message;
        }
    }
}

TEST(JsonRecord, FirstBadMemberInTheTreesOrder) {
    const char* text = R"({"size":-1,"name":5})";
    // In text order "size" is read first, so its -1 fails with "invalid value" before name's wrong
    // type is reached.
    EXPECT_EQ(read_entry(text, Form::pipe).error().message.rfind("invalid value", 0), 0u);
    // The pages tree orders members by key: "name" comes first there.
    EXPECT_EQ(read_entry(text, Form::pages).error().message.rfind("invalid type: integer `5`", 0),
              0u);
}

TEST(JsonRecord, Numbers) {
    struct Case {
        const char* text;
        const char* u32;  // the error, or nullptr when it reads
        const char* u64;
        const char* i64;
        const char* f64;
    };
    // 18446744073709551616 is one past the u64 range, so the parser stores it as floating: every
    // integer target refuses it as a floating point, and f64 reads it. For the same reason 60.0
    // and 6e1 are floating, and integer targets refuse them even though the value is whole. -0 is
    // a negative_integer zero, which the unsigned targets refuse and i64 reads.
    const Case cases[] = {
        {"0", nullptr, nullptr, nullptr, nullptr},
        {"4294967295", nullptr, nullptr, nullptr, nullptr},
        {"4294967296", "invalid value: integer `4294967296`, expected u32", nullptr, nullptr,
         nullptr},
        {"18446744073709551615", "invalid value", nullptr,
         "invalid value: integer `18446744073709551615`, expected i64", nullptr},
        {"18446744073709551616",
         "invalid type: floating point `1.8446744073709552e+19`, expected u32", "invalid type",
         "invalid type", nullptr},
        {"-1", "invalid value: integer `-1`, expected u32", "invalid value", nullptr, nullptr},
        {"-0", "invalid value: integer `-0`, expected u32", "invalid value", nullptr, nullptr},
        {"60.0", "invalid type: floating point `60.0`, expected u32", "invalid type",
         "invalid type", nullptr},
        {"6e1", "invalid type: floating point `60.0`, expected u32", "invalid type", "invalid type",
         nullptr},
        {"\"60\"", "invalid type: string \"60\", expected u32", "invalid type", "invalid type",
         "invalid type: string \"60\", expected f64"},
        {"true", "invalid type: boolean `true`, expected u32", "invalid type", "invalid type",
         "invalid type"},
        {"null", "invalid type: null, expected u32", "invalid type", "invalid type",
         "invalid type"},
    };
    auto check = [](const char* text, const Result<void>& result, const char* expected,
                    const char* type) {
        if (expected == nullptr) {
            EXPECT_TRUE(result.has_value())
                << type << " " << text << ": " << result.error().message;
        } else {
            ASSERT_FALSE(result.has_value()) << type << " " << text;
            EXPECT_EQ(result.error().message.rfind(expected, 0), 0u)
                << type << " " << text << ": " << result.error().message;
        }
    };
    for (const Case& c : cases) {
        // Every case text is valid JSON, so the parse result is used without a check.
        const Value value = *parse(c.text, Form::pipe);
        std::uint32_t u32 = 0;
        std::uint64_t u64 = 0;
        std::int64_t i64 = 0;
        double f64 = 0;
        check(c.text, read(value, Form::pipe, u32), c.u32, "u32");
        check(c.text, read(value, Form::pipe, u64), c.u64, "u64");
        check(c.text, read(value, Form::pipe, i64), c.i64, "i64");
        check(c.text, read(value, Form::pipe, f64), c.f64, "f64");
    }
    // This separate read checks that the largest u32 is actually stored, not only accepted.
    std::uint32_t u32 = 0;
    ASSERT_TRUE(read(*parse("4294967295", Form::pipe), Form::pipe, u32));
    EXPECT_EQ(u32, 4294967295u);
}

TEST(JsonRecord, BooleansAreStrict) {
    // Only JSON true and false read into a bool; numbers, the string "true" and null are all
    // refused.
    for (const char* text : {"0", "1", "\"true\"", "null"}) {
        bool flag = false;
        auto result = read(*parse(text, Form::pipe), Form::pipe, flag);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_NE(result.error().message.find("expected a boolean"), std::string::npos);
    }
}

constexpr std::array<std::string_view, 3> colours{"red", "green", "blue_ish"};
// "crimson" is accepted as one more text for index 0. The expected list names only the three
// texts, as the unknown-variant wording below shows.
constexpr VariantNames colour_names{colours, colours, "crimson", 0};

TEST(JsonRecord, UnitVariants) {
    struct Case {
        const char* text;
        int pipe;  // the index read, or -1 for an error
        int pages;
        const char* error;  // the error's start where either refuses
    };
    // A unit variant is accepted either as a bare string or as a one-key map whose value is null.
    // {"blue_ish":{}} reads on the pipe form only. Names are matched byte for byte, so "Green" is
    // unknown.
    const Case cases[] = {
        {R"("green")", 1, 1, nullptr},
        {R"("crimson")", 0, 0, nullptr},
        {R"({"blue_ish":null})", 2, 2, nullptr},
        {R"({"blue_ish":{}})", 2, -1, "invalid type: map, expected unit variant"},
        {R"({"blue_ish":[]})", -1, -1, "invalid type: sequence, expected unit variant"},
        {R"({"blue_ish":1})", -1, -1, "invalid type: integer `1`, expected unit variant"},
        {R"({})", -1, -1, "invalid value: map, expected map with a single key"},
        {R"({"red":null,"green":null})", -1, -1,
         "invalid value: map, expected map with a single key"},
        {R"("Green")", -1, -1,
         "unknown variant `Green`, expected one of `red`, `green`, `blue_ish`"},
        {R"({"Green":null})", -1, -1, "unknown variant `Green`"},
        {R"(1)", -1, -1, "invalid type: integer `1`, expected string or map"},
        {R"(null)", -1, -1, "invalid type: null, expected string or map"},
        {R"(["red"])", -1, -1, "invalid type: sequence, expected string or map"},
    };
    for (const Case& c : cases) {
        for (Form form : both_forms) {
            const int expected = form == Form::pipe ? c.pipe : c.pages;
            auto index = read_unit_variant(*parse(c.text, form), form, colour_names);
            if (expected >= 0) {
                ASSERT_TRUE(index.has_value()) << c.text;
                EXPECT_EQ(*index, expected) << c.text;
            } else {
                ASSERT_FALSE(index.has_value()) << c.text;
                EXPECT_EQ(index.error().message.rfind(c.error, 0), 0u)
                    << c.text << ": " << index.error().message;
            }
        }
    }
}

constexpr std::array<std::string_view, 3> commands{"ping", "save_clip", "open_url"};
// With an empty alias, match tries only the three texts.
constexpr VariantNames command_names{commands, commands, {}, 0};

TEST(JsonRecord, TaggedMessages) {
    // The result points into the tree, which must outlive it.
    std::vector<Value> trees;
    // Reserving more room than the nine trees parsed here (two reads plus seven refusals) keeps
    // push_back from moving earlier trees, which would leave the pointers in earlier results
    // dangling.
    trees.reserve(16);
    auto tagged = [&trees](const char* text) {
        trees.push_back(*parse(text, Form::pipe));
        return read_tagged(trees.back(), "cmd", "internally tagged enum Request", command_names);
    };
    // The tag may come after other members; the variant is the tag's index in commands, here 1.
    auto anywhere = tagged(R"({"seconds":30,"cmd":"save_clip"})");
    ASSERT_TRUE(anywhere.has_value());
    EXPECT_EQ(anywhere->variant, 1);
    ASSERT_NE(anywhere->object, nullptr);
    std::uint32_t seconds = 0;
    const Field fields[] = {{"seconds", seconds}};
    // The payload is read from the same object; "cmd" is an unknown member to this field list and
    // is skipped.
    auto payload = read_record(*anywhere->object, Form::pipe, "struct SaveClip", fields);
    ASSERT_TRUE(payload.has_value()) << payload.error().message;
    EXPECT_EQ(seconds, 30u);

    // In the array shape the first element is the tag, the remaining elements are handed back in
    // elements, and object stays null.
    auto array = tagged(R"(["open_url","nurvo://x"])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->variant, 2);
    EXPECT_EQ(array->object, nullptr);
    ASSERT_EQ(array->elements.size(), 1u);
    EXPECT_EQ(array->elements[0].as_string(), "nurvo://x");

    struct Refusal {
        const char* text;
        const char* error;
    };
    // The missing-tag position, column 13, is the byte length of the whole text {"seconds":1}. An
    // empty array has no tag element and fails with the same wording.
    const Refusal refusals[] = {
        {R"({"seconds":1})", "missing field `cmd` at line 1 column 13"},
        {R"([])", "missing field `cmd`"},
        {R"({"cmd":"ping","cmd":"ping"})", "duplicate field `cmd`"},
        {R"({"cmd":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"cmd":"Ping"})",
         "unknown variant `Ping`, expected one of `ping`, `save_clip`, `open_url`"},
        {R"("ping")", "invalid type: string \"ping\", expected internally tagged enum Request"},
        {R"(7)", "invalid type: integer `7`, expected internally tagged enum Request"},
    };
    for (const Refusal& r : refusals) {
        auto result = tagged(r.text);
        ASSERT_FALSE(result.has_value()) << r.text;
        EXPECT_EQ(result.error().message.rfind(r.error, 0), 0u)
            << r.text << ": " << result.error().message;
    }
}

}  // namespace
}  // namespace nurvo::json
