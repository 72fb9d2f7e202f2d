#pragma once
// The notice's error texts: "{call}: {system message} (0x........)", from the thread's last
// Windows error.

#include <string>
#include <string_view>

namespace nurvo::overlay {

std::string win32_failure(std::string_view call);

}  // namespace nurvo::overlay
