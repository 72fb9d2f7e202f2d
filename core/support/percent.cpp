/*
 * Copies the text byte by byte and replaces each well-formed escape with its byte. A malformed "%"
 * either refuses the whole text or is copied as a literal.
 */
#include "core/support/percent.h"

namespace nurvo::percent {

std::optional<std::string> decode(std::string_view text, BadEscape bad) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%') {
            // Reads the digits only when three bytes remain from the "%", so "a%4" never reads
            // past the end. A value of -1 marks a missing or non-hex digit.
            const int high = text.size() - at >= 3 ? hex_digit_value(text[at + 1]) : -1;
            const int low = text.size() - at >= 3 ? hex_digit_value(text[at + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                at += 2;
                continue;
            }
            if (bad == BadEscape::refuse) {
                return std::nullopt;
            }
        }
        // In keep mode only the "%" is copied; the next bytes are examined again, so "%%41" gives
        // "%A".
        out += text[at];
    }
    return out;
}

}  // namespace nurvo::percent
