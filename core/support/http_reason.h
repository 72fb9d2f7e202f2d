#pragma once
// The reason phrase of an HTTP status line.

#include <string_view>

namespace nurvo {

// "OK" for 200, "Not Found" for 404, ...; empty for a status this program does not answer with.
std::string_view http_reason_phrase(int status) noexcept;

}  // namespace nurvo
