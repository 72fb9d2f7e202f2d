#pragma once
// Strict JSON text → value tree. One JSON value, optionally surrounded by space, tab, CR and LF;
// nesting deeper than `max_depth` fails with "recursion limit exceeded". Errors are house-style
// texts ending in " at line {} column {}".

#include <cstddef>
#include <string_view>

#include "core/json/value.h"
#include "core/support/result.h"

namespace nurvo::json {

inline constexpr std::size_t max_depth = 128;

Result<Value> parse(std::string_view text, Form form);

// Turns a tree of the pipe form into the pages form: in every object each key once, the later
// value winning, members ordered by the bytes of their keys.
void make_keys_unique(Value& value);

}  // namespace nurvo::json
