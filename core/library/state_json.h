#pragma once
// "library.json": the strict reading and the fixed compact writing of a State.

#include <string>
#include <string_view>

#include "core/library/state.h"
#include "core/support/result.h"

namespace nurvo::library {

// Reads one JSON object of the State's shape and nothing after it. Unknown keys are skipped;
// duplicate keys, wrong types, missing required keys, unknown kinds, and negative, fractional
// or out-of-range numbers where unsigned integers belong are errors (with line and column).
Result<State> state_from_json(std::string_view text);

// Compact UTF-8 JSON: keys in member order, favourites, index and markers by ascending byte
// order of ids, absent game and recorded as null, fps as the shortest text that reads back as
// the same 32-bit value, and no markers key when no clip has markers.
std::string state_to_json(const State& state);

}  // namespace nurvo::library
