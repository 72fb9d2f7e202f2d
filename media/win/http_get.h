#pragma once
// HTTPS downloads through WinHTTP.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/support/result.h"

namespace nurvo::win {

// GETs an https:// URL on port 443 with the system's proxy settings and certificate checks; the
// body of a 200 answer, at most `max_body_bytes` long.
Result<std::vector<std::uint8_t>> http_get(std::string_view url, std::size_t max_body_bytes);

}  // namespace nurvo::win
