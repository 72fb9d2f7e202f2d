#pragma once
// JSON writers. Compact: no white space at all. Pretty: each member of a non-empty object or
// array on its own line, indented by two spaces per level, ": " between key and value, an
// empty object or array as "{}" or "[]", no line feed after the last closing bracket.
// Strings: quotation mark and backslash escaped with a backslash; U+0008, U+0009, U+000A,
// U+000C, U+000D as \b \t \n \f \r; other characters below U+0020 as \u00xx (lower-case hex);
// everything else, solidus and non-ASCII included, as it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

namespace nurvo::json {

enum class Layout : std::uint8_t { compact, pretty };

// Appends `text` as a JSON string. Bytes that are not well-formed UTF-8 (which no reader
// produces) are written as U+FFFD, so the output is always valid JSON.
void write_string(std::string& out, std::string_view text);

// Appends the shortest text that reads back to `value`: ".0" kept on whole values, no exponent
// from 1e-4 up to below 1e16, otherwise "1.5e-07" / "1e+16" style; "null" when not finite.
void write_double(std::string& out, double value);

// A streaming writer: the caller opens and closes objects and arrays and writes keys and
// values in order; the writer adds separators and, in the pretty layout, line breaks.
class Writer {
  public:
    Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member of the current object.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void integer(std::int64_t value);
    void floating(double value);
    void string(std::string_view text);
    void value(const Value& tree);

  private:
    void before_value();
    void new_line();
    void close(char bracket);

    std::string& out_;
    Layout layout_;
    std::vector<bool> has_members_;  // one entry per open object or array
    bool after_key_ = false;
};

// The whole tree in the given layout.
void write(std::string& out, const Value& tree, Layout layout);

}  // namespace nurvo::json
