#pragma once
// Percent-escapes ("%3A") in addresses and header values.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/hex_digit.h"

namespace nurvo::percent {

// What a "%" without two hexadecimal digits after it does to the text.
enum class BadEscape {
    refuse,  // the text has no decoding
    keep,    // the "%" stays as it is
};

// `text` with every "%" followed by two hexadecimal digits replaced by that byte; "+" and every
// other character stay. The result may be any bytes: callers that need UTF-8 check it.
std::optional<std::string> decode(std::string_view text, BadEscape bad);

}  // namespace nurvo::percent
