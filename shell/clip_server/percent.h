#pragma once
// Percent-decoding of media paths and of the thumbnail store's clip-id header.

#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::media_serving {

// Every "%" followed by two hexadecimal digits becomes that byte; "+" and everything else stay.
// "bad escape" for a "%" without two hexadecimal digits after it, "bad UTF-8" when the result
// is not well-formed UTF-8.
Result<std::string> percent_decode(std::string_view text);

}  // namespace nurvo::media_serving
