#pragma once
// One conformance table per record, from the record's member table: for every member its name,
// its JSON type and what a reader does when it is absent. `check_record` runs the same list of
// cases on each: round trip, members removed, repeated, unknown and shuffled, wrong types,
// integer edges, the array form, escapes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ipc/wire/tests/wire_testing.h"

namespace nurvo::ipc::testing {

enum class Type {
    string,
    optional_string,
    boolean,
    u8,
    u32,
    u64,
    i64,
    i32,
    isize,
    optional_isize,
    f32,  // single precision
    f64,
    optional_f64,
    string_list,
    u64_list,
    record,           // a record named by `MemberSpec::record`
    record_list,      // an array of records named by `MemberSpec::record`
    optional_record,  // a record named by `MemberSpec::record`, or null
    reason,           // a detection reason's text
    clip_kind,        // "clip", "session" or "other"
    hotkey_list,      // an array of [action, shortcut, registered]
};

// What a reader does when the member is missing.
enum class Absent { refused, takes_default, none };

struct MemberSpec {
    std::string_view name;
    Type type;
    Absent absent = Absent::refused;
    std::string_view absent_reads_as = "";  // the JSON value an absent member reads as
    std::string_view record = "";           // expectation of a nested record ("struct X")
};

struct RecordSpec {
    std::string_view expectation;     // "struct ClipEntry"
    std::string_view golden;          // a compact object of every member, in order
    std::vector<MemberSpec> members;  // in order
};

// A value put into a member and what must come of it: the text it is written back as, or an
// error pattern.
struct ValueCase {
    std::string value;
    std::string written_back;  // empty when refused
    std::string refusal;       // pattern, when refused
};

std::vector<ValueCase> value_cases(const MemberSpec& member);

// Escapes and non-ASCII in a string member: the text as sent and as written back.
inline constexpr std::string_view escaped_input = R"("q\"\\\/\b\f\n\r\t\u0001\u001f)"
                                                  "\x7f"
                                                  R"(\u00e9\ud83d\ude00 Åsa")";
inline constexpr std::string_view escaped_written = R"("q\"\\/\b\f\n\r\t\u0001\u001f)"
                                                    "\x7f"
                                                    "é😀 Åsa\"";

template <class T>
void check_record(const RecordSpec& spec, const T& golden_value) {
    const std::string golden(spec.golden);
    const std::size_t count = spec.members.size();
    SCOPED_TRACE(std::string(spec.expectation));

    // Round trip.
    EXPECT_EQ(compact(golden_value), golden);
    EXPECT_EQ(read_text<T>(golden), golden_value);

    // Each required member removed, and with it every later one: the first is named.
    for (std::size_t index = 0; index < count; ++index) {
        const MemberSpec& member = spec.members[index];
        if (member.absent != Absent::refused) {
            continue;
        }
        const std::string pattern = "missing field `" + std::string(member.name) + "`";
        EXPECT_TRUE(refused(read_text<T>(without(golden, member.name)), pattern));
        std::string text = golden;
        for (std::size_t later = index; later < count; ++later) {
            text = without(text, spec.members[later].name);
        }
        EXPECT_TRUE(refused(read_text<T>(text), pattern)) << text;
    }

    // Members with a default or without a value read as that when absent (and as null).
    for (const MemberSpec& member : spec.members) {
        if (member.absent == Absent::refused) {
            continue;
        }
        SCOPED_TRACE(std::string(member.name));
        const auto expected = read_text<T>(with(golden, member.name, member.absent_reads_as));
        ASSERT_TRUE(expected.has_value()) << expected.error().message;
        EXPECT_EQ(read_text<T>(without(golden, member.name)), *expected);
        if (member.absent == Absent::none) {
            EXPECT_EQ(member.absent_reads_as, "null");
        }
    }

    // A member given twice, at the end and at the front.
    for (const MemberSpec& member : spec.members) {
        const std::string pattern = "duplicate field `" + std::string(member.name) + "`";
        const auto tree = json::parse(golden, json::Form::pipe);
        std::string value;
        json::write(value, *tree->find(member.name), json::Layout::compact);
        EXPECT_TRUE(refused(read_text<T>(inserted(golden, count, member.name, value)), pattern));
        EXPECT_TRUE(refused(read_text<T>(inserted(golden, 0, member.name, value)), pattern));
    }

    // Unknown members, whatever they hold, and names that differ in letter case.
    {
        std::string text = inserted(golden, 0, "comment", R"({"deep":[1,{"x":null}]})");
        text = inserted(text, count / 2, "future_member", "[1,2.5,\"x\"]");
        text = inserted(text, count + 2, "", "null");
        std::string upper(spec.members.front().name);
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        text = inserted(text, count + 3, upper, "5");
        EXPECT_EQ(read_text<T>(text), golden_value) << text;
    }

    // Members in another order.
    EXPECT_EQ(read_text<T>(reversed(golden)), golden_value);

    // Wrong JSON types and integer edges, member by member.
    for (const MemberSpec& member : spec.members) {
        for (const ValueCase& value : value_cases(member)) {
            SCOPED_TRACE(std::string(member.name) + " = " + value.value);
            const auto read = read_text<T>(with(golden, member.name, value.value));
            if (value.written_back.empty()) {
                EXPECT_TRUE(refused(read, value.refusal));
            } else {
                ASSERT_TRUE(read.has_value()) << read.error().message;
                EXPECT_EQ(compact(*read), with(golden, member.name, value.written_back));
            }
        }
    }

    // Array form: every value in order; trailing members with a default or without a value may
    // be left off; a missing required one or one value too many is a length error.
    EXPECT_EQ(read_text<T>(as_array(golden)), golden_value);
    {
        std::size_t optional_tail = 0;
        while (optional_tail < count &&
               spec.members[count - 1 - optional_tail].absent != Absent::refused) {
            ++optional_tail;
        }
        std::string text = golden;
        for (std::size_t dropped = 0; dropped < optional_tail; ++dropped) {
            text = without(text, spec.members[count - 1 - dropped].name);
        }
        const auto expected = read_text<T>(text);
        ASSERT_TRUE(expected.has_value()) << expected.error().message;
        EXPECT_EQ(read_text<T>(as_array(golden, optional_tail)), *expected);
        const std::size_t short_length = count - optional_tail - 1;
        EXPECT_TRUE(refused(read_text<T>(as_array(golden, optional_tail + 1)),
                            "invalid length " + std::to_string(short_length) + ", expected " +
                                std::string(spec.expectation) + " with " + std::to_string(count) +
                                " elements"));
        std::string longer = as_array(golden);
        longer.insert(longer.size() - 1, ",0");
        EXPECT_TRUE(refused(read_text<T>(longer), "invalid length " + std::to_string(count + 1) +
                                                      ", expected " + std::to_string(count) +
                                                      " elements in sequence"));
    }

    // Other JSON values in place of the record.
    for (std::string_view other : {"null", "true", "5", "-5", "0.5", "\"x\""}) {
        EXPECT_TRUE(refused(read_text<T>(other),
                            "invalid type: *, expected " + std::string(spec.expectation)));
    }

    // Escapes and non-ASCII text in each string member.
    for (const MemberSpec& member : spec.members) {
        if (member.type != Type::string && member.type != Type::optional_string) {
            continue;
        }
        const std::string marked = with(golden, member.name, "\"@@\"");
        const std::size_t at = marked.find("\"@@\"");
        std::string input = marked;
        input.replace(at, 4, escaped_input);
        std::string expected = marked;
        expected.replace(at, 4, escaped_written);
        const auto read = read_text<T>(input);
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(compact(*read), expected);
    }
}

}  // namespace nurvo::ipc::testing
