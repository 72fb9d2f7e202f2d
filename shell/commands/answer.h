#pragma once
// A page command's answer, and the writing of success values as compact JSON text.

#include <span>
#include <string>

#include "core/json/writer.h"
#include "core/support/result.h"

namespace nurvo::commands {

// The JSON text of the success value, or the failure text (which the page receives as a JSON
// string).
using Answer = Result<std::string>;

inline constexpr std::string_view json_null = "null";

// One record in its JSON form, found by argument-dependent lookup.
template <class Record>
std::string record_json(const Record& record) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    write_json(writer, record);
    return out;
}

// A JSON array of records; "[]" when there are none.
template <class Record>
std::string list_json(std::span<const Record> records) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_array();
    for (const Record& record : records) {
        write_json(writer, record);
    }
    writer.end_array();
    return out;
}

}  // namespace nurvo::commands
