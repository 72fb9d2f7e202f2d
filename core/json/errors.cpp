/*
 * Builds the readers' error values. Each helper formats a message from what was found and what was
 * expected, and `error_at` appends the line and column. `describe` turns a parsed value into the
 * short phrase used for the found part. It prints numbers and strings with the writer's own
 * `write_double` and `write_string`, so they read as they would in JSON. `invalid_type` and
 * `invalid_value` take their position from the offending value's end; the other helpers take it
 * from the caller.
 */
#include "core/json/errors.h"

#include <fmt/format.h>

#include "core/json/writer.h"

namespace nurvo::json {

Error error_at(std::string_view text, Position where) {
    return Error{fmt::format("{} at line {} column {}", text, where.line, where.column)};
}

std::string describe(const Value& value) {
    switch (value.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::unsigned_integer:
            return fmt::format("integer `{}`", value.as_unsigned());
        case Kind::negative_integer:
            // A negative-integer value holding zero would format as plain `0`, so `-0` is spelled
            // out to keep the sign that put it in this kind.
            return value.as_negative() == 0 ? std::string("integer `-0`")
                                            : fmt::format("integer `{}`", value.as_negative());
        case Kind::floating: {
            std::string text = "floating point `";
            write_double(text, value.as_double());
            text += '`';
            return text;
        }
        case Kind::string: {
            std::string text = "string ";
            write_string(text, value.as_string());
            return text;
        }
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    // Reached only for a kind outside the listed cases, since the switch has no default.
    return "value";
}

Error invalid_type(const Value& found, std::string_view expected) {
    // The position is `found.end()`, the point just after the value as recorded by the parser.
    return error_at(fmt::format("invalid type: {}, expected {}", describe(found), expected),
                    found.end());
}

Error invalid_value(const Value& found, std::string_view expected) {
    return error_at(fmt::format("invalid value: {}, expected {}", describe(found), expected),
                    found.end());
}

Error invalid_length(std::size_t length, std::string_view expected, Position where) {
    return error_at(fmt::format("invalid length {}, expected {}", length, expected), where);
}

Error missing_field(std::string_view name, Position where) {
    return error_at(fmt::format("missing field `{}`", name), where);
}

Error duplicate_field(std::string_view name, Position where) {
    return error_at(fmt::format("duplicate field `{}`", name), where);
}

Error unknown_variant(std::string_view text, std::span<const std::string_view> expected,
                      Position where) {
    std::string list;
    for (std::string_view name : expected) {
        // The first name opens with "one of `" and later ones with ", `"; names a and b give: one
        // of `a`, `b`. An empty span leaves the list empty, so the message ends at "expected ".
        list += list.empty() ? "one of `" : ", `";
        list += name;
        list += '`';
    }
    return error_at(fmt::format("unknown variant `{}`, expected {}", text, list), where);
}

}  // namespace nurvo::json
