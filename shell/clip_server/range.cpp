/*
 * Turns a range header value into what a clip request is served: only the first range after
 * "bytes=" is read, clipped to the file and to range_limit bytes. A value not starting with
 * "bytes=" (case counts) is no range, and the clip is served as if none was asked.
 */
#include "shell/clip_server/range.h"

#include <algorithm>

#include "core/support/decimal.h"

namespace nurvo::media_serving {
namespace {

bool is_white(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_white(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_white(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal number of 64 bits: digits only, at least one.
std::optional<std::uint64_t> decimal(std::string_view text) noexcept {
    return parse_decimal<std::uint64_t>(text);
}

}  // namespace

RangeAnswer parse_range(std::optional<std::string_view> value, std::uint64_t size) {
    if (!value) {
        return NoRange{};
    }
    std::string_view text = trim(*value);
    constexpr std::string_view unit = "bytes=";
    if (!text.starts_with(unit)) {
        return NoRange{};
    }
    text.remove_prefix(unit.size());
    // Ranges after the first comma are ignored: "bytes=0-99,200-299" gives 0 to 99.
    text = trim(text.substr(0, text.find(',')));
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        return Unsatisfiable{};
    }
    const std::string_view start = trim(text.substr(0, dash));
    const std::string_view end = trim(text.substr(dash + 1));
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    if (!start.empty()) {
        const auto from = decimal(start);
        if (!from) {
            return Unsatisfiable{};
        }
        first = *from;
        // An open or too large end stops at the last byte: "bytes=900-" or "bytes=900-5000" on
        // 1,000 bytes gives 900 to 999.
        last = size == 0 ? 0 : size - 1;
        if (!end.empty()) {
            const auto to = decimal(end);
            if (!to) {
                return Unsatisfiable{};
            }
            last = std::min(*to, last);
        }
    } else {
        const auto suffix = decimal(end);
        if (!suffix || size == 0 || *suffix == 0) {
            return Unsatisfiable{};
        }
        // A suffix asks for the last N bytes: "bytes=-300" on 1,000 bytes gives 700 to 999, and
        // "bytes=-2000" gives all 1,000.
        first = *suffix > size ? 0 : size - *suffix;
        last = size - 1;
    }
    // A start past the end, any start on an empty file, or an end before the start
    // ("bytes=200-100") cannot be served. A range longer than range_limit keeps its start:
    // "bytes=0-9999999" gives 0 to 4,194,303.
    if (first >= size || last < first) {
        return Unsatisfiable{};
    }
    // Written so that a first byte near 2^64 cannot overflow.
    return ByteRange{first, last - first >= range_limit ? first + (range_limit - 1) : last};
}

}  // namespace nurvo::media_serving
