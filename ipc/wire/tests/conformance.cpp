/*
 * Builds, for one member of a record's member table, the values that `check_record` puts into that
 * member, each paired with the text it must be written back as or the error pattern the reader
 * must refuse it with. `taken` and `refused_as` make single cases. `add_wrong_types` adds values
 * of other JSON types, and `add_integer_cases` adds range edges and out-of-range values.
 * `value_cases` switches on the member's type and mixes these with cases that belong to that type
 * alone. Cases come out in the order they are added, and the caller runs each against the record's
 * golden text.
 */
#include "ipc/wire/tests/conformance.h"

#include <fmt/format.h>

namespace nurvo::ipc::testing {
namespace {

// A value the reader must accept. It is expected back unchanged unless `written_back` is given:
// `taken("12", "12.0")` expects `12.0`, while `taken("-0.25")` expects `-0.25`.
ValueCase taken(std::string value, std::string written_back = "") {
    // An empty `written_back` means "same as the value". The returned case therefore always has a
    // non-empty `written_back`, which `check_record` needs, since it treats an empty one as a
    // refusal.
    std::string back = written_back.empty() ? value : std::move(written_back);
    return ValueCase{std::move(value), std::move(back), {}};
}

// Leaves `written_back` empty, which is how `check_record` tells a refused case from an accepted
// one.
ValueCase refused_as(std::string value, std::string pattern) {
    return ValueCase{std::move(value), {}, std::move(pattern)};
}

// Values of other JSON types, each refused as "expected {expectation}".
void add_wrong_types(std::vector<ValueCase>& cases, std::string_view expectation,
                     std::initializer_list<std::string_view> values) {
    // Every value gets the same pattern. With expectation "u32", `true` and `[]` both expect
    // "invalid type: *, expected u32".
    for (std::string_view value : values) {
        cases.push_back(refused_as(std::string(value),
                                   "invalid type: *, expected " + std::string(expectation)));
    }
}

// An integer member from `low` to `high` (their texts), with the expectation `name`.
void add_integer_cases(std::vector<ValueCase>& cases, std::string_view name, std::string_view low,
                       std::string_view high, std::string_view below_low,
                       std::string_view above_high) {
    // Both range ends are accepted and written back as given, so the reader holds each edge
    // without loss.
    cases.push_back(taken(std::string(low)));
    cases.push_back(taken(std::string(high)));
    // 7 lies inside every range this helper is called with, so it checks an ordinary value.
    cases.push_back(taken("7"));
    // Out-of-range integers are refused as "invalid value", unlike other JSON types, which are
    // refused as "invalid type".
    const std::string out_of_range = "invalid value: *, expected " + std::string(name);
    // An empty text means no such case. For u64 the value above the top is 2^64, which the
    // wrong-type list already refuses as a type error; for i64 and isize the value below the
    // bottom is added by the caller with its own pattern.
    if (!below_low.empty()) {
        cases.push_back(refused_as(std::string(below_low), out_of_range));
    }
    if (!above_high.empty()) {
        cases.push_back(refused_as(std::string(above_high), out_of_range));
    }
    // Whole values written with a fraction or an exponent, and 2^64, which only a float holds.
    add_wrong_types(cases, name,
                    {"1.0", "1e0", "0.5", "18446744073709551616", "-18446744073709551616", "\"1\"",
                     "true", "[]", "{}"});
}

}  // namespace

// The cases depend only on `member.type` and, for the record types, on `member.record`; the
// member's name and absence rule are not used here.
std::vector<ValueCase> value_cases(const MemberSpec& member) {
    std::vector<ValueCase> cases;
    switch (member.type) {
        case Type::string:
            // An empty string is accepted. `null` is refused for a plain string but taken for an
            // optional one.
            cases.push_back(taken(R"("")"));
            add_wrong_types(cases, "a string", {"null", "5", "true", "[]", "{}", "1.5"});
            break;
        case Type::optional_string:
            cases.push_back(taken(R"("")"));
            cases.push_back(taken("null"));
            add_wrong_types(cases, "a string", {"5", "true", "[]", "{}"});
            break;
        case Type::boolean:
            cases.push_back(taken("true"));
            cases.push_back(taken("false"));
            // Booleans take only `true` and `false`: `1`, `0` and the string "true" are refused.
            add_wrong_types(cases, "a boolean", {"null", "1", "0", R"("true")", "[]"});
            break;
        case Type::u8:
            add_integer_cases(cases, "u8", "0", "255", "-1", "256");
            // The integer helper adds no null case, so each integer type adds its own refusal.
            cases.push_back(refused_as("null", "invalid type: null, expected u8"));
            break;
        case Type::u32:
            add_integer_cases(cases, "u32", "0", "4294967295", "-1", "4294967296");
            cases.push_back(refused_as("null", "invalid type: null, expected u32"));
            break;
        case Type::u64:
            // No value above the top is passed, because 2^64 does not fit the reader's integers
            // and is refused as a type error instead.
            add_integer_cases(cases, "u64", "0", "18446744073709551615", "-1", "");
            cases.push_back(refused_as("null", "invalid type: null, expected u64"));
            break;
        case Type::i64:
            // The top plus one, 2^63, is still a whole number the reader accepts, so it is refused
            // as out of range. The bottom minus one is not, and is refused below as a wrong type.
            add_integer_cases(cases, "i64", "-9223372036854775808", "9223372036854775807", "",
                              "9223372036854775808");
            // Adds a small negative value, because the helper's middle value 7 is positive.
            cases.push_back(taken("-1"));
            cases.push_back(refused_as("null", "invalid type: null, expected i64"));
            // Below -2^63 the text is no longer an integer the reader can hold.
            cases.push_back(refused_as("-9223372036854775809", "invalid type: *, expected i64"));
            break;
        case Type::i32:
            // Both values just outside the 32-bit range are still whole numbers the reader holds,
            // so both are refused as out of range.
            add_integer_cases(cases, "i32", "-2147483648", "2147483647", "-2147483649",
                              "2147483648");
            cases.push_back(taken("-1920"));
            cases.push_back(refused_as("null", "invalid type: null, expected i32"));
            break;
        // The two share the 64-bit range and the negative case, and differ only in whether `null`
        // is taken.
        case Type::isize:
        case Type::optional_isize:
            add_integer_cases(cases, "isize", "-9223372036854775808", "9223372036854775807", "",
                              "9223372036854775808");
            cases.push_back(taken("-131072"));
            if (member.type == Type::optional_isize) {
                cases.push_back(taken("null"));
            } else {
                cases.push_back(refused_as("null", "invalid type: null, expected isize"));
            }
            break;
        // f64 takes whole numbers, exponents and values beyond any integer type, and writes each
        // back as the shortest double text.
        case Type::f64:
        case Type::optional_f64:
            // Any JSON number; whole values come back with ".0".
            cases.push_back(taken("12", "12.0"));
            cases.push_back(taken("1e0", "1.0"));
            cases.push_back(taken("-0.25"));
            cases.push_back(taken("0", "0.0"));
            cases.push_back(taken("0.1"));
            // 2^64 is accepted as a double and written back in exponent form with 17 significant
            // digits.
            cases.push_back(taken("18446744073709551616", "1.8446744073709552e+19"));
            add_wrong_types(cases, "f64", {R"("1")", "true", "[]"});
            if (member.type == Type::optional_f64) {
                cases.push_back(taken("null"));
            } else {
                cases.push_back(refused_as("null", "invalid type: null, expected f64"));
            }
            break;
        // The f32 cases check rounding. 29.970000001 and 29.969999313354492 round to the same
        // single as 29.97. 16777217 (2^24 + 1) has no single, so it becomes 16777216.
        case Type::f32:
            // Any JSON number, rounded to single precision and written back as the shortest
            // text of that value; whole values come back with ".0".
            cases.push_back(taken("60", "60.0"));
            cases.push_back(taken("1e0", "1.0"));
            cases.push_back(taken("29.97"));
            cases.push_back(taken("29.970000001", "29.97"));
            cases.push_back(taken("29.969999313354492", "29.97"));
            cases.push_back(taken("0.1"));
            cases.push_back(taken("-0.25"));
            cases.push_back(taken("0", "0.0"));
            cases.push_back(taken("-0", "-0.0"));
            cases.push_back(taken("16777217", "16777216.0"));
            cases.push_back(taken("18446744073709551616", "1.8446744e+19"));
            // This is the largest finite single, and 1e-45 rounds to the smallest subnormal. 1e-50
            // underflows to zero, while 1e39 and -1e300 exceed the range and are refused rather
            // than turned into infinities.
            cases.push_back(taken("3.4028235e38", "3.4028235e+38"));
            cases.push_back(taken("1e-45", "1e-45"));
            cases.push_back(taken("1e-50", "0.0"));
            cases.push_back(refused_as("1e39", "invalid value: *, expected a finite f32"));
            cases.push_back(refused_as("-1e300", "invalid value: *, expected a finite f32"));
            // Unlike f64, f32 has no optional form here, so `null` is simply another wrong type.
            add_wrong_types(cases, "f32", {"null", R"("60")", "true", "[]", "{}"});
            break;
        // An element of the wrong type is named with the element's expectation, "a string", not
        // with "a sequence".
        case Type::string_list:
            cases.push_back(taken("[]"));
            cases.push_back(taken(R"(["a","","é"])"));
            add_wrong_types(cases, "a sequence", {"null", R"("a")", "{}", "5"});
            cases.push_back(refused_as("[5]", "invalid type: integer `5`, expected a string"));
            cases.push_back(refused_as(R"(["a",null])", "invalid type: null, expected a string"));
            break;
        // Elements follow the u64 rules: -1 is out of range, while `1.0`, `1e0` and 2^64 are wrong
        // types.
        case Type::u64_list:
            cases.push_back(taken("[]"));
            cases.push_back(taken("[0,7,18446744073709551615]"));
            add_wrong_types(cases, "a sequence", {"null", "{}", R"("1")", "5"});
            cases.push_back(refused_as("[-1]", "invalid value: integer `-1`, expected u64"));
            cases.push_back(refused_as("[1.0]", "invalid type: *, expected u64"));
            cases.push_back(refused_as("[1e0]", "invalid type: *, expected u64"));
            cases.push_back(refused_as("[18446744073709551616]", "invalid type: *, expected u64"));
            cases.push_back(refused_as("[null]", "invalid type: null, expected u64"));
            break;
        // A nested record has no accepted case here. `{}` is refused by naming its first missing
        // member, and `[]` is the array form with zero elements.
        case Type::record:
            add_wrong_types(cases, member.record, {"null", "5", R"("a")", "true"});
            cases.push_back(refused_as("{}", "missing field `*`"));
            cases.push_back(refused_as(
                "[]", "invalid length 0, expected " + std::string(member.record) + " with *"));
            break;
        // A list element of the wrong type is named with the record's expectation, such as "struct
        // LibraryClip".
        case Type::record_list:
            cases.push_back(taken("[]"));
            add_wrong_types(cases, "a sequence", {"null", "{}", R"("a")", "5"});
            cases.push_back(
                refused_as("[5]", "invalid type: *, expected " + std::string(member.record)));
            cases.push_back(refused_as("[{}]", "missing field `*`"));
            break;
        // An optional record takes `null`; an empty object is still refused for its missing
        // members.
        case Type::optional_record:
            cases.push_back(taken("null"));
            add_wrong_types(cases, member.record, {"5", R"("a")", "true"});
            cases.push_back(refused_as("{}", "missing field `*`"));
            break;
        // The three texts are matched exactly, including letter case, and every refusal lists all
        // three. Non-string values name "string or map".
        case Type::reason:
            cases.push_back(taken(R"("known_foreground")"));
            cases.push_back(taken(R"("known_window")"));
            cases.push_back(taken(R"("fullscreen")"));
            for (std::string_view text : {"Fullscreen", "known-window", "", "KNOWN_FOREGROUND"}) {
                cases.push_back(refused_as(
                    fmt::format("\"{}\"", text),
                    fmt::format("unknown variant `{}`, expected one of `known_foreground`, "
                                "`known_window`, `fullscreen`",
                                text)));
            }
            add_wrong_types(cases, "string or map", {"null", "5", "true", "[]"});
            break;
        // A kind is a string or a map of one name to `null` or `{}`; either form is written back
        // as the plain string.
        case Type::clip_kind:
            cases.push_back(taken(R"("clip")"));
            cases.push_back(taken(R"("session")"));
            cases.push_back(taken(R"("other")"));
            // A map of one name to nothing is the same kind.
            cases.push_back(taken(R"({"session":null})", R"("session")"));
            cases.push_back(taken(R"({"other":{}})", R"("other")"));
            for (std::string_view text : {"Clip", "SESSION", "", "clips", "movie"}) {
                cases.push_back(refused_as(
                    fmt::format("\"{}\"", text),
                    fmt::format("unknown variant `{}`, expected one of `clip`, `session`, `other`",
                                text)));
            }
            // The map's key follows the same exact-case names as the string form.
            cases.push_back(refused_as(R"({"Clip":null})", "unknown variant `Clip`, expected *"));
            // A map must have exactly one key: both zero keys and two keys get the same refusal.
            cases.push_back(refused_as("{}", "invalid value: map, expected map with a single key"));
            cases.push_back(refused_as(R"({"clip":null,"other":null})",
                                       "invalid value: map, expected map with a single key"));
            // The map's value must carry nothing: a number, an array or a non-empty object is
            // refused as not a unit variant.
            cases.push_back(refused_as(R"({"clip":1})", "invalid type: *, expected unit variant"));
            cases.push_back(refused_as(R"({"clip":[]})", "invalid type: *, expected unit variant"));
            cases.push_back(
                refused_as(R"({"clip":{"a":1}})", "invalid type: map, expected unit variant"));
            add_wrong_types(cases, "string or map", {"null", "0", "true", R"(["clip"])"});
            break;
        // Each hotkey is a three-element array. Too few elements and too many elements give
        // different length messages.
        case Type::hotkey_list:
            cases.push_back(taken("[]"));
            cases.push_back(taken(R"([["mark_moment","Ctrl+Alt+Shift+Win+M",false]])"));
            add_wrong_types(cases, "a sequence", {"null", "{}", R"("a")"});
            cases.push_back(refused_as(R"([["save_clip","Alt+F10"]])",
                                       "invalid length 2, expected a tuple of size 3"));
            cases.push_back(refused_as(R"([[]])", "invalid length 0, expected a tuple of size 3"));
            cases.push_back(refused_as(R"([["save_clip","Alt+F10",true,1]])",
                                       "invalid length 4, expected fewer elements in array"));
            cases.push_back(refused_as(R"([["save_clip","Alt+F10","true"]])",
                                       "invalid type: *, expected a boolean"));
            cases.push_back(
                refused_as(R"([[1,"Alt+F10",true]])", "invalid type: *, expected a string"));
            cases.push_back(
                refused_as(R"(["save_clip"])", "invalid type: *, expected a tuple of size 3"));
            // The object form is refused even when its member names match the struct's fields.
            cases.push_back(
                refused_as(R"([{"action":"save_clip","shortcut":"Alt+F10","registered":true}])",
                           "invalid type: map, expected a tuple of size 3"));
            break;
    }
    // Returned in the order added; `check_record` runs every case against the golden text.
    return cases;
}

}  // namespace nurvo::ipc::testing
