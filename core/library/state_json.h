#pragma once
// "library.json": the strict reading and the fixed compact writing of a State.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/float_text.h"
#include "core/json/value.h"
#include "core/json/writer.h"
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

// The pieces the listing's JSON shares with the file.
// id, name, clips, created, updated; all five required.
void write_json(json::Writer& writer, const Collection& collection);
Result<void> read(const json::Value& value, json::Form form, Collection& out);
// A kind is its name, or on the pipe also a map of one name to null or {}.
Result<void> read(const json::Value& value, json::Form form, ClipKind& out);
// Any JSON number, rounded to single precision; one beyond its range is refused, since a value
// that is not finite has no JSON number to be written back as.
Result<void> read_fps(const json::Value& value, json::Form form, float& out);

// The codec of a listed clip's fps: read by read_fps, written as its shortest text (null when
// not finite).
struct FpsText {
    static Result<void> read(const json::Value& value, json::Form form, float& out) {
        return read_fps(value, form, out);
    }
    static void write(json::Writer& writer, float fps) {
        writer.floating(json::shortest_float_as_double(fps));
    }
};

}  // namespace nurvo::library
