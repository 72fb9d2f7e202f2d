#pragma once
// Test support for the pipe records: reading and writing texts, editing a JSON object's members,
// and matching error texts by their fixed parts.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/support/result.h"

namespace nurvo::ipc::testing {

// The error text without its " at line {} column {}".
std::string without_position(std::string_view message);

// `pattern` against the whole `text`; '*' stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text);

// Checks that `result` failed and that its text (position removed) matches `pattern`.
template <class T>
::testing::AssertionResult refused(const Result<T>& result, std::string_view pattern) {
    if (result) {
        return ::testing::AssertionFailure() << "was read, expected \"" << pattern << '"';
    }
    const std::string message = without_position(result.error().message);
    if (!matches(pattern, message)) {
        return ::testing::AssertionFailure()
               << "error \"" << result.error().message << "\", expected \"" << pattern << '"';
    }
    return ::testing::AssertionSuccess();
}

// A JSON text → a record, through the record reader found for `T`.
template <class T>
Result<T> read_text(std::string_view text) {
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    T out{};
    if (auto result = read(*tree, json::Form::pipe, out); !result) {
        return fail(std::move(result.error()));
    }
    return out;
}

// A record as its compact JSON object.
template <class T>
std::string compact(const T& record) {
    std::string text;
    json::Writer out(text, json::Layout::compact);
    write_json(out, record);
    return text;
}

// Edits of a JSON object text; the result is written compactly.
std::string edited(std::string_view object, const std::function<void(json::Value&)>& edit);
// The object without the member `key`.
std::string without(std::string_view object, std::string_view key);
// The object with member `key` holding `value` (a JSON text) in place, or appended when absent.
std::string with(std::string_view object, std::string_view key, std::string_view value);
// The object with one more member `key` at `index` (may repeat an existing key).
std::string inserted(std::string_view object, std::size_t index, std::string_view key,
                     std::string_view value);
// The object's members in reverse order.
std::string reversed(std::string_view object);
// The array of the object's member values, in order; `drop_last` values left off the end.
std::string as_array(std::string_view object, std::size_t drop_last = 0);

}  // namespace nurvo::ipc::testing

namespace nurvo::ipc {

// Test failures show records as their JSON text.
template <class T>
requires requires(json::Writer& out, const T& record) {
    write_json(out, record);
}
void PrintTo(const T& record, std::ostream* out) {
    *out << testing::compact(record);
}

template <class T>
void PrintTo(const Result<T>& result, std::ostream* out) {
    if (result) {
        *out << ::testing::PrintToString(*result);
    } else {
        *out << "error \"" << result.error().message << '"';
    }
}

}  // namespace nurvo::ipc

namespace nurvo::library {
// The library's records, carried in the library answer, print the same way.
using ipc::PrintTo;
}  // namespace nurvo::library
