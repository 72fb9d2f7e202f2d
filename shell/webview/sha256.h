#pragma once
// SHA-256 (FIPS 180-4), for the policy's script hashes. Small enough to carry: the hashes are
// needed on both systems, also where no crypto library is linked.

#include <array>
#include <cstdint>
#include <span>

namespace nurvo::webview {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace nurvo::webview
