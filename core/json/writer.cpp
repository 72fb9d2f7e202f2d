/*
 * Turns Value trees and single values into JSON text appended to a caller's string. write_string
 * copies runs of bytes that need no change and escapes or replaces the rest. write_double prints
 * the shortest digits that read back to the same double, in positional or exponent form. Writer
 * keeps a stack with one flag per open array or object, recording whether it has an entry yet, and
 * uses it to place commas, newlines and two-space indentation. An object member must be written as
 * key() followed by exactly one value call; key() sets after_key_ so that value adds no separator
 * of its own.
 */
#include "core/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace nurvo::json {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` (which starts with a byte
// of 0x80 or more), or 0 when it is not one.
std::size_t sequence_length(std::string_view text) {
    // The lead byte sets the length by UTF-8 rules: C2..DF take one continuation byte, E0..EF take
    // two, F0..F4 take three, and every other lead starts nothing.
    const auto lead = static_cast<std::uint8_t>(text[0]);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrower second-byte ranges reject overlong forms (after E0 and F0), surrogates (after
        // ED) and values past U+10FFFF (after F4). For example, ED A0 fails because A0 is above
        // 9F.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto byte = static_cast<std::uint8_t>(text[index]);
        const std::uint8_t min = index == 1 ? low : 0x80;
        const std::uint8_t max = index == 1 ? high : 0xBF;
        if (byte < min || byte > max) {
            return 0;
        }
    }
    return length;
}

void write_escaped_ascii(std::string& out, char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            break;
    }
    if (static_cast<std::uint8_t>(c) < 0x20) {
        static constexpr char hex[] = "0123456789abcdef";
        const auto byte = static_cast<std::uint8_t>(c);
        const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F]};
        out.append(escape, sizeof escape);
        return;
    }
    out += c;
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t index = 0;
    while (index < text.size()) {
        // Copy the longest run that needs no escape in one go.
        std::size_t run = index;
        while (run < text.size()) {
            const auto byte = static_cast<std::uint8_t>(text[run]);
            // Control bytes, quotes and backslashes end the run. A byte at 0x80 or above extends
            // the run only as part of a whole well-formed sequence.
            if (byte < 0x20 || byte == '"' || byte == '\\') {
                break;
            }
            if (byte < 0x80) {
                ++run;
                continue;
            }
            const std::size_t length = sequence_length(text.substr(run));
            if (length == 0) {
                break;
            }
            run += length;
        }
        out.append(text.substr(index, run - index));
        index = run;
        if (index == text.size()) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(text[index]);
        if (byte < 0x80) {
            write_escaped_ascii(out, text[index]);
        } else {
            // Only this one byte is replaced and scanning resumes at the next, so a broken
            // sequence of n bytes can give up to n replacements.
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no well-formed sequence
        }
        ++index;
    }
    out += '"';
}

void write_double(std::string& out, double value) {
    // NaN and the infinities have no JSON number form, so they are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64] = {};
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // scientific is [-]d[.ddd]e(+|-)xx with the shortest digits that read back to `value`.
    const std::size_t e_at = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string_view mantissa = scientific.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0));
    int exponent = 0;
    // from_chars for an int does not accept a leading '+', so a '+' is skipped while a '-' is
    // kept.
    std::from_chars(scientific.data() + e_at + (scientific[e_at + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    // Outside -4..15 the scientific text is kept as it is: 1.5e-5 stays "1.5e-05" and 1e16 stays
    // "1e+16".
    if (exponent < -4 || exponent >= 16) {
        out.append(scientific);
        return;
    }
    std::string digits;
    digits.reserve(mantissa.size());
    for (char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    if (negative) {
        out += '-';
    }
    // For a negative exponent e, write "0.", then -e-1 zeros, then the digits: 1e-4 has digits "1"
    // and e = -4, giving "0.0001".
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    const auto whole_digits = static_cast<std::size_t>(exponent) + 1;
    // When every digit falls before the point, pad with zeros and add ".0": 6e+01 gives "6", then
    // "0", then ".0", so "60.0".
    if (digits.size() <= whole_digits) {
        out += digits;
        out.append(whole_digits - digits.size(), '0');
        out += ".0";
        return;
    }
    // Otherwise the point goes after exponent+1 digits: 1.23456789e+05 splits into "123456", ".",
    // "789".
    out.append(digits, 0, whole_digits);
    out += '.';
    out.append(digits, whole_digits);
}

void Writer::new_line() {
    out_ += '\n';
    // The indent is two spaces for each container still open.
    out_.append(has_members_.size() * 2, ' ');
}

void Writer::before_value() {
    // A value right after a key adds no separator, because key() already wrote the comma and
    // newline.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_members_.empty()) {
        return;  // the top-level value
    }
    // Every element after the first in an array or object is preceded by a comma.
    if (has_members_.back()) {
        out_ += ',';
    }
    has_members_.back() = true;
    if (layout_ == Layout::pretty) {
        new_line();
    }
}

void Writer::key(std::string_view name) {
    // This reads the innermost stack entry, so it must only be called while an object is open.
    if (has_members_.back()) {
        out_ += ',';
    }
    has_members_.back() = true;
    if (layout_ == Layout::pretty) {
        new_line();
    }
    write_string(out_, name);
    out_ += layout_ == Layout::pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    has_members_.push_back(false);
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    has_members_.push_back(false);
}

void Writer::close(char bracket) {
    const bool had_members = has_members_.back();
    has_members_.pop_back();
    // The stack is popped first, so the closing bracket is indented to the parent's depth. An
    // empty container has no newline and stays "[]" or "{}".
    if (had_members && layout_ == Layout::pretty) {
        new_line();
    }
    out_ += bracket;
}

void Writer::end_object() {
    close('}');
}

void Writer::end_array() {
    close(']');
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::integer(std::int64_t value) {
    before_value();
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::floating(double value) {
    before_value();
    write_double(out_, value);
}

void Writer::string(std::string_view text) {
    before_value();
    write_string(out_, text);
}

void Writer::value(const Value& tree) {
    switch (tree.kind()) {
        case Kind::null:
            null();
            return;
        case Kind::boolean:
            boolean(tree.as_bool());
            return;
        case Kind::unsigned_integer:
            unsigned_integer(tree.as_unsigned());
            return;
        case Kind::negative_integer:
            // A zero in a negative_integer stands for "-0"; integer() would print it as "0", which
            // parses back as an unsigned integer.
            if (tree.as_negative() == 0) {
                before_value();
                out_ += "-0";
                return;
            }
            integer(tree.as_negative());
            return;
        case Kind::floating:
            floating(tree.as_double());
            return;
        case Kind::string:
            string(tree.as_string());
            return;
        case Kind::array:
            begin_array();
            for (const Value& item : tree.items()) {
                value(item);
            }
            end_array();
            return;
        case Kind::object:
            begin_object();
            for (const Member& member : tree.members()) {
                key(member.key);
                value(member.value);
            }
            end_object();
            return;
    }
}

void write(std::string& out, const Value& tree, Layout layout) {
    // A fresh Writer starts with no open containers, so the tree is written as a top-level value
    // appended to out.
    Writer writer(out, layout);
    writer.value(tree);
}

}  // namespace nurvo::json
