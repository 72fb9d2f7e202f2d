#pragma once
// Release versions: three decimal parts, "X.Y.Z", compared as a tuple.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nurvo::updates {

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    auto operator<=>(const Version&) const = default;
};

// "X.Y.Z" with each part 1 to 9 decimal digits, no sign, no leading zero but a lone "0"; anything
// else is not a version.
std::optional<Version> parse_version(std::string_view text) noexcept;

}  // namespace nurvo::updates
