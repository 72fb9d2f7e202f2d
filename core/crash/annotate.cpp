/*
 * Annotates a backtrace line by line. first_address splits a line into words at blanks,
 * address_word accepts a word that is "0x" plus hexadecimal digits, and annotate_backtrace appends
 * the offset when the first such address lies within image_span of the load address. All other
 * lines are copied as they are.
 */
#include "core/crash/annotate.h"

#include <fmt/format.h>

#include "core/support/hex_digit.h"

namespace nurvo::crash {
namespace {

// A line feed is not a blank here because lines are split at line feeds before this function sees
// them.
bool is_blank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// "0x" and hexadecimal digits that fit in 64 bits.
std::optional<std::uint64_t> address_word(std::string_view word) {
    // Stripping trailing ':' and '-' lets a word such as "0x1f:" count as an address.
    while (!word.empty() && (word.back() == ':' || word.back() == '-')) {
        word.remove_suffix(1);
    }
    if (word.size() < 3 || word[0] != '0' || word[1] != 'x') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : word.substr(2)) {
        const int digit = hex_digit_value(c);
        // A value above UINT64_MAX >> 4 would lose its top bits on the next shift. Leading zeros
        // never trigger this, so "0x" followed by twenty zeros and a 1 is still accepted.
        if (digit < 0 || value > (UINT64_MAX >> 4)) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<std::uint64_t> first_address(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < line.size() && !is_blank(line[end])) {
            ++end;
        }
        // Only the first word that parses is used; words that do not parse are skipped.
        if (end > at) {
            if (const std::optional<std::uint64_t> value =
                    address_word(line.substr(at, end - at))) {
                return value;
            }
        }
        at = end;
    }
    return std::nullopt;
}

}  // namespace

std::string annotate_backtrace(std::string_view trace, std::optional<std::uint64_t> load_address) {
    if (!load_address) {
        return std::string(trace);
    }
    std::string out;
    std::size_t from = 0;
    while (from < trace.size()) {
        std::size_t end = trace.find('\n', from);
        if (end == std::string_view::npos) {
            end = trace.size();
        }
        const std::string_view line = trace.substr(from, end - from);
        out += line;
        const std::optional<std::uint64_t> address = first_address(line);
        // Addresses below the load address are rejected before the subtraction, so it cannot wrap.
        // With a load address of 0x1000, 0x1a2b gives "  [exe+0xa2b]".
        if (address && *address >= *load_address && *address - *load_address < image_span) {
            out += fmt::format("  [exe+{:#x}]", *address - *load_address);
        }
        // Every line gets a line feed, including a last line that had none. A trace that already
        // ends in a line feed gains no empty line, because the loop stops once `from` reaches the
        // end.
        out += '\n';
        from = end + 1;
    }
    return out;
}

}  // namespace nurvo::crash
