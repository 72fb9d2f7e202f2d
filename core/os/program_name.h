#pragma once
// The executable's name as the user types it on this system, for texts that tell the user
// which command to run.

#include <string_view>

namespace nurvo::os {

constexpr std::string_view program_name() noexcept {
#ifdef _WIN32
    return "Nurvo.exe";
#else
    return "nurvo";
#endif
}

}  // namespace nurvo::os
