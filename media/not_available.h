#pragma once
// The failure of an operation whose platform half is not built yet.

#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::media {

inline constexpr std::string_view not_available_yet = "not available on this platform yet";

inline tl::unexpected<Error> fail_not_available() {
    return fail(std::string(not_available_yet));
}

}  // namespace nurvo::media
