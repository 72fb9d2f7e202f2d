/*
 * Gives the host name from gethostname, or none.
 */
#include "core/os/host_name.h"

#include <unistd.h>

#include <array>

#include "core/support/utf8.h"

namespace nurvo::os {

std::optional<std::string> fallback_computer_name() {
    std::array<char, 256> buffer{};
    // One byte is held back, so the zero-filled buffer stays terminated even when a long name is
    // cut short.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return std::nullopt;
    }
    std::string name(buffer.data());
    if (name.empty() || !utf8::is_valid(name)) {
        return std::nullopt;
    }
    return name;
}

}  // namespace nurvo::os
