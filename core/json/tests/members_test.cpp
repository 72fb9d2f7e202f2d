/*
 * Tests records described once by a `visit` function, checking that `write_object` and
 * `read_object` agree on that description. Reading goes through `parse` in the pipe form, and
 * error texts are pinned together with their line and column. The cases cover a member with its
 * own codec, a tuple-shaped record, a record with forty required members, and an array payload
 * read through `FieldList` directly.
 */
#include "core/json/members.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/json/parse.h"

namespace nurvo::json {
namespace {

// More members than the field list holds without allocating.
struct Wide {
    std::array<std::uint32_t, 40> values{};
    bool operator==(const Wide&) const = default;
};

// The keys m0 through m39 are built once during static initialisation and stay alive for the whole
// test run.
const std::array<std::string, 40> wide_keys = [] {
    std::array<std::string, 40> keys;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        keys[index] = fmt::format("m{}", index);
    }
    return keys;
}();

// All forty members are required, so leaving any key out of the text makes the read fail.
void visit(auto& v, Of<Wide> auto& wide) {
    v.name("struct Wide");
    for (std::size_t index = 0; index < wide.values.size(); ++index) {
        v(wide_keys[index], wide.values[index], required);
    }
}

// Written as a number of tenths, left out when zero.
struct Tenths {
    // Reads a whole number of tenths through the u32 overload, so 5 becomes 0.5, while 0.5 or -1
    // in the text fails.
    static Result<void> read(const Value& value, Form form, double& out) {
        std::uint32_t tenths = 0;
        if (auto result = json::read(value, form, tenths); !result) {
            return result;
        }
        out = tenths / 10.0;
        return {};
    }
    static void write(Writer& out, double value) {
        // Rounds half up: 0.5 gives 5.0 + 0.5 = 5.5, truncated to 5, and 0.06 gives 1.1, truncated
        // to 1.
        out.unsigned_integer(static_cast<std::uint64_t>(value * 10.0 + 0.5));
    }
    // A zero level is left out when writing. On reading, the absent level keeps its default of 0.0
    // because the member is declared `keep`.
    static bool omitted(double value) { return value == 0.0; }
};

struct Pair {
    std::string label;
    double level = 0.0;
    bool operator==(const Pair&) const = default;
};

void visit(auto& v, Of<Pair> auto& pair) {
    // In the tuple shape the member names are used only by the visit and never appear in the
    // written text.
    v.tuple();
    v("label", pair.label);
    v("level", pair.level);
}

struct Gauge {
    std::string label;
    double level = 0.0;
    bool operator==(const Gauge&) const = default;
};

void visit(auto& v, Of<Gauge> auto& gauge) {
    v.name("struct Gauge");
    v("label", gauge.label, required);
    v("level", gauge.level, keep, Tenths{});
}

template <class Record>
std::string written(const Record& record, Layout layout = Layout::compact) {
    std::string text;
    Writer out(text, layout);
    write_object(out, record);
    return text;
}

template <class Record>
Result<Record> read_back(std::string_view text) {
    auto tree = parse(text, Form::pipe);
    if (!tree) {
        return fail(tree.error());
    }
    Record record;
    if (auto result = read_object(*tree, Form::pipe, record); !result) {
        return fail(result.error());
    }
    return record;
}

TEST(JsonMembers, CodecsWriteAndReadTheirOwnWay) {
    EXPECT_EQ(written(Gauge{"fan", 0.5}), R"({"label":"fan","level":5})");
    EXPECT_EQ(written(Gauge{"fan", 0.0}), R"({"label":"fan"})");
    EXPECT_EQ(written(Gauge{"fan", 0.5}, Layout::pretty),
              "{\n  \"label\": \"fan\",\n  \"level\": 5\n}");
    // Member order in the text does not matter when reading.
    EXPECT_EQ(read_back<Gauge>(R"({"level":5,"label":"fan"})"), (Gauge{"fan", 0.5}));
    // Column 11 is the closing brace of {"level":5}, the object's end, where missing fields are
    // reported.
    EXPECT_EQ(read_back<Gauge>(R"({"level":5})").error().message,
              "missing field `label` at line 1 column 11");
}

TEST(JsonMembers, TuplesAreArraysOfExactlyTheirValues) {
    EXPECT_EQ(written(Pair{"a", 1.5}), R"(["a",1.5])");
    EXPECT_EQ(read_back<Pair>(R"(["a",2])"), (Pair{"a", 2.0}));
    // Column 5 is the closing bracket of ["a"].
    EXPECT_EQ(read_back<Pair>(R"(["a"])").error().message,
              "invalid length 1, expected a tuple of size 2 at line 1 column 5");
    EXPECT_EQ(read_back<Pair>(R"({"label":"a"})").error().message,
              "invalid type: map, expected a tuple of size 2 at line 1 column 13");
}

TEST(JsonMembers, LongMemberListsKeepEveryMember) {
    Wide wide;
    for (std::size_t index = 0; index < wide.values.size(); ++index) {
        wide.values[index] = static_cast<std::uint32_t>(index * 3);
    }
    const std::string text = written(wide);
    EXPECT_EQ(read_back<Wide>(text), wide);
    // Cutting at the last comma removes m39 and closes the object, so the error column equals the
    // new text's length.
    const std::string without_last = text.substr(0, text.rfind(',')) + "}";
    EXPECT_EQ(read_back<Wide>(without_last).error().message,
              "missing field `m39` at line 1 column " + std::to_string(without_last.size()));
}

TEST(JsonMembers, ArrayPayloadsRequireEveryMember) {
    Gauge gauge;
    FieldList fields(true);
    visit(fields, gauge);
    auto tree = parse(R"(["fan"])", Form::pipe);
    ASSERT_TRUE(tree.has_value());
    // The one-element array lacks level and the read fails, even though `visit` declares level
    // `keep`. Column 7 is the array's closing bracket.
    EXPECT_EQ(fields.read(*tree, Form::pipe).error().message,
              "invalid length 1, expected struct Gauge with 2 elements at line 1 column 7");
}

}  // namespace
}  // namespace nurvo::json
