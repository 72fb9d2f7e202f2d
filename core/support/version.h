#pragma once
// The program's version, in the one place every component reads it from.

#include <string_view>

namespace nurvo {

inline constexpr std::string_view product_version = "1.1.0";

}  // namespace nurvo
