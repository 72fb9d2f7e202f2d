#pragma once
// The readers' error texts, in one house style. Each names what was found (see `describe`) and
// what was expected, and ends with the place in the text where the reader noticed it:
//   invalid type: {found}, expected {expected}
//   invalid value: {found}, expected {expected}
//   invalid length {length}, expected {expected}
//   missing field `{name}`
//   duplicate field `{name}`
//   unknown variant `{text}`, expected one of `a`, `b`, ...
// followed by " at line {} column {}".

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "core/support/result.h"

namespace nurvo::json {

Error error_at(std::string_view text, Position where);

// What a value is, for errors: null, boolean `true`, integer `5`, integer `-1`,
// floating point `60.0`, string "text", sequence, map.
std::string describe(const Value& value);

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected, Position where);
Error missing_field(std::string_view name, Position where);
Error duplicate_field(std::string_view name, Position where);
Error unknown_variant(std::string_view text, std::span<const std::string_view> expected,
                      Position where);

}  // namespace nurvo::json
