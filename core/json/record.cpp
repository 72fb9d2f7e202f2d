/*
 * Converts nodes of a parsed value tree into C++ variables and records, reporting mismatches
 * through the shared error builders. The scalar `read` overloads check the node's kind first and
 * then its range. A wrong kind gives invalid_type; a right kind whose number does not fit gives
 * invalid_value. Records and tuples go through `Field` entries, where each `read_from` call
 * dispatches to the overload or reader its variable was bound with, and the first failing field's
 * result is returned unchanged. The variant readers turn a name into an index through
 * `VariantNames::match` and report a failure at the node's end position.
 */
#include "core/json/record.h"

#include <limits>

#include <fmt/format.h>

namespace nurvo::json {

// Only a boolean node is accepted, so 1 or "true" fails with invalid_type.
Result<void> read(const Value& value, Form, bool& out) {
    if (value.kind() != Kind::boolean) {
        return fail(invalid_type(value, "a boolean"));
    }
    out = value.as_bool();
    return {};
}

namespace {

// A whole number up to the largest value of `Unsigned`, named `type` in errors.
template <class Unsigned>
Result<void> read_unsigned(const Value& value, std::string_view type, Unsigned& out) {
    // Integers come in two kinds, unsigned_integer and negative_integer, so a negative whole
    // number has the right kind but no unsigned range. For u8, 255 fits and 256 fails with
    // invalid_value. Even -0 fails here, since the parser gives it as negative_integer.
    if (value.kind() == Kind::unsigned_integer) {
        if (value.as_unsigned() > std::numeric_limits<Unsigned>::max()) {
            return fail(invalid_value(value, type));
        }
        out = static_cast<Unsigned>(value.as_unsigned());
        return {};
    }
    if (value.kind() == Kind::negative_integer) {
        return fail(invalid_value(value, type));
    }
    // Floating nodes such as 3.0 are not taken as whole numbers and fail as the wrong type, like
    // strings do.
    return fail(invalid_type(value, type));
}

}  // namespace

Result<void> read(const Value& value, Form, std::uint8_t& out) {
    return read_unsigned(value, "u8", out);
}

Result<void> read(const Value& value, Form, std::uint32_t& out) {
    return read_unsigned(value, "u32", out);
}

// The range is checked per kind before any cast: 2147483647 passes the unsigned branch, 2147483648
// fails it, and -2147483648 passes the negative branch.
Result<void> read(const Value& value, Form, std::int32_t& out) {
    const bool whole =
        value.kind() == Kind::unsigned_integer || value.kind() == Kind::negative_integer;
    if (!whole) {
        return fail(invalid_type(value, "i32"));
    }
    const bool fits = value.kind() == Kind::unsigned_integer
                          ? value.as_unsigned() <=
                                static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                          : value.as_negative() >= std::numeric_limits<std::int32_t>::min();
    if (!fits) {
        return fail(invalid_value(value, "i32"));
    }
    // Widening the unsigned value to int64 lets both kinds share one narrowing cast, and the check
    // above guarantees the value fits.
    out = static_cast<std::int32_t>(value.kind() == Kind::unsigned_integer
                                        ? static_cast<std::int64_t>(value.as_unsigned())
                                        : value.as_negative());
    return {};
}

// Every unsigned_integer value already fits. A number past that kind's range, such as
// 18446744073709551616, reaches here as floating and fails with invalid_type.
Result<void> read(const Value& value, Form, std::uint64_t& out) {
    if (value.kind() == Kind::unsigned_integer) {
        out = value.as_unsigned();
        return {};
    }
    if (value.kind() == Kind::negative_integer) {
        return fail(invalid_value(value, "u64"));
    }
    return fail(invalid_type(value, "u64"));
}

// A negative_integer value always fits, since the parser gives anything below the int64 minimum as
// floating. Unsigned values above 9223372036854775807 fail with invalid_value.
Result<void> read(const Value& value, Form, std::int64_t& out) {
    if (value.kind() == Kind::negative_integer) {
        out = value.as_negative();
        return {};
    }
    if (value.kind() == Kind::unsigned_integer) {
        if (value.as_unsigned() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail(invalid_value(value, "i64"));
        }
        out = static_cast<std::int64_t>(value.as_unsigned());
        return {};
    }
    return fail(invalid_type(value, "i64"));
}

Result<void> read(const Value& value, Form, double& out) {
    switch (value.kind()) {
        case Kind::unsigned_integer:
            out = static_cast<double>(value.as_unsigned());
            return {};
        case Kind::negative_integer:
            // The text -0 is stored as a negative_integer equal to 0, which would convert to +0.0,
            // so the sign is restored explicitly.
            out = value.as_negative() == 0 ? -0.0 : static_cast<double>(value.as_negative());
            return {};
        case Kind::floating:
            out = value.as_double();
            return {};
        default:
            return fail(invalid_type(value, "f64"));
    }
}

Result<void> read(const Value& value, Form, std::string& out) {
    if (!value.is_string()) {
        return fail(invalid_type(value, "a string"));
    }
    out = value.as_string();
    return {};
}

namespace {

// For example, ("struct Gauge", 2) gives "struct Gauge with 2 elements", and a count of 1 drops
// the plural s.
std::string with_elements(std::string_view expectation, std::size_t count) {
    return fmt::format("{} with {} element{}", expectation, count, count == 1 ? "" : "s");
}

// The over-long array error: the pipe names the number of elements the record has, the pages
// only that fewer were expected.
Error too_long(std::size_t length, std::size_t wanted, Form form, Position end) {
    // For three elements against two fields, the pipe expects "2 elements in sequence" and the
    // pages expects "fewer elements in array".
    if (form == Form::pages) {
        return invalid_length(length, "fewer elements in array", end);
    }
    return invalid_length(
        length, fmt::format("{} element{} in sequence", wanted, wanted == 1 ? "" : "s"), end);
}

// Each member is matched against the fields by a linear scan, costing members × fields
// comparisons. A key that names no field is passed over without its value being read. `seen` marks
// fields already filled, so a repeated key fails at that key's position before its value is read,
// and the first occurrence's value stays in the variable.
Result<void> read_members(const Value& object, Form form, std::span<const Field> fields) {
    std::vector<bool> seen(fields.size(), false);
    for (const Member& member : object.members()) {
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (fields[index].name() != member.key) {
                continue;
            }
            if (seen[index]) {
                return fail(duplicate_field(member.key, member.key_end));
            }
            seen[index] = true;
            if (auto result = fields[index].read_from(member.value, form); !result) {
                return result;
            }
            // The scan stops at the first field with this name, so a later field with the same
            // name is never filled.
            break;
        }
    }
    // This check runs only after every member has been read, so a bad member value is reported
    // before a missing required field. A missing field is placed at the object's end.
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (!seen[index] && fields[index].absence() == Absence::required) {
            return fail(missing_field(fields[index].name(), object.end()));
        }
    }
    return {};
}

}  // namespace

// Elements bind to fields by position, and fields read before a failure keep their new values. A
// short array fails at the first required field past its end, and the expectation counts all the
// fields. With two fields, one element and the second field required, the message is "invalid
// length 1, expected struct Gauge with 2 elements".
Result<void> read_record_elements(std::span<const Value> elements, Position end, Form form,
                                  std::string_view expectation, std::span<const Field> fields) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (index < elements.size()) {
            if (auto result = fields[index].read_from(elements[index], form); !result) {
                return result;
            }
        } else if (fields[index].absence() == Absence::required) {
            return fail(
                invalid_length(elements.size(), with_elements(expectation, fields.size()), end));
        }
    }
    // Extra length is checked only after every field has been read, so a bad element value is
    // reported in preference to the too-long error.
    if (elements.size() > fields.size()) {
        return fail(too_long(elements.size(), fields.size(), form, end));
    }
    return {};
}

Result<void> read_record(const Value& value, Form form, std::string_view expectation,
                         std::span<const Field> fields) {
    // Objects and arrays each take their own path. Any other node, such as a number, fails with
    // `expectation` as the expected text.
    if (value.is_object()) {
        return read_members(value, form, fields);
    }
    if (value.is_array()) {
        return read_record_elements(value.items(), value.end(), form, expectation, fields);
    }
    return fail(invalid_type(value, expectation));
}

// Unlike a record's array shape, every field is required here whatever its Absence. For two fields
// and ["a"], the loop reaches index 1 == items.size() and fails with "invalid length 1, expected a
// tuple of size 2".
Result<void> read_tuple(const Value& value, Form form, std::span<const Field> fields) {
    const std::string expectation = fmt::format("a tuple of size {}", fields.size());
    if (!value.is_array()) {
        return fail(invalid_type(value, expectation));
    }
    const auto items = value.items();
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (index == items.size()) {
            return fail(invalid_length(items.size(), expectation, value.end()));
        }
        if (auto result = fields[index].read_from(items[index], form); !result) {
            return result;
        }
    }
    if (items.size() > fields.size()) {
        // A longer array gets the pages-style text in both forms, and only after every field has
        // been read.
        return fail(invalid_length(items.size(), "fewer elements in array", value.end()));
    }
    return {};
}

namespace {

// When `names.match` finds nothing, the result is unknown_variant listing `names.expected` at
// `where`.
Result<std::uint8_t> match_name(std::string_view name, const VariantNames& names, Position where) {
    if (auto index = names.match(name)) {
        return *index;
    }
    return fail(unknown_variant(name, names.expected, where));
}

}  // namespace

Result<std::uint8_t> read_unit_variant(const Value& value, Form form, const VariantNames& names) {
    if (value.is_string()) {
        return match_name(value.as_string(), names, value.end());
    }
    if (!value.is_object()) {
        return fail(invalid_type(value, "string or map"));
    }
    // An object with zero or several members has the right type but the wrong shape, so it fails
    // with invalid_value.
    if (value.members().size() != 1) {
        return fail(invalid_value(value, "map with a single key"));
    }
    const Member& member = value.members().front();
    // The key is matched before the content is examined, so an unknown name is reported at the
    // key's end even when the content is also wrong.
    auto index = match_name(member.key, names, member.key_end);
    if (!index) {
        return index;
    }
    const Value& content = member.value;
    // Null counts as empty in both forms, but {} only in the pipe form. On the pages, {"name":{}}
    // fails with invalid_type.
    const bool empty = content.is_null() ||
                       (form == Form::pipe && content.is_object() && content.members().empty());
    if (!empty) {
        return fail(invalid_type(content, "unit variant"));
    }
    return index;
}

Result<Tagged> read_tagged(const Value& value, std::string_view tag, std::string_view expectation,
                           const VariantNames& names) {
    // A non-string tag fails as invalid_type against "variant identifier", and an unknown string
    // fails as unknown_variant at the tag's end.
    auto read_tag = [&](const Value& node) -> Result<std::uint8_t> {
        if (!node.is_string()) {
            return fail(invalid_type(node, "variant identifier"));
        }
        return match_name(node.as_string(), names, node.end());
    };
    Tagged tagged;
    tagged.end = value.end();
    if (value.is_array()) {
        // An empty array has no tag, reported as the missing tag field at the array's end.
        if (value.items().empty()) {
            return fail(missing_field(tag, value.end()));
        }
        auto index = read_tag(value.items().front());
        if (!index) {
            return fail(std::move(index.error()));
        }
        tagged.variant = *index;
        // The payload is a non-owning view of the remaining elements and is valid only while the
        // tree lives.
        tagged.elements = value.items().subspan(1);
        return tagged;
    }
    if (!value.is_object()) {
        return fail(invalid_type(value, expectation));
    }
    bool found = false;
    // Every member is scanned, not just up to the first tag, so a second tag member fails at its
    // key even if the first was valid.
    for (const Member& member : value.members()) {
        if (member.key != tag) {
            continue;
        }
        if (found) {
            return fail(duplicate_field(tag, member.key_end));
        }
        auto index = read_tag(member.value);
        if (!index) {
            return fail(std::move(index.error()));
        }
        tagged.variant = *index;
        found = true;
    }
    if (!found) {
        return fail(missing_field(tag, value.end()));
    }
    // `object` points into the caller's tree, and its tag member is still among the members the
    // payload reader will see.
    tagged.object = &value;
    return tagged;
}

}  // namespace nurvo::json
