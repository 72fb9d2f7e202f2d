/*
 * float_bytes copies floats in host byte order, while s16_bytes writes each sample low byte first.
 * Both feed sample_at directly as raw captured bytes.
 */
#pragma once
// Test support: captured packets built from sample values.

#include <cstdint>
#include <cstring>
#include <vector>

namespace nurvo::audio::testing {

inline std::vector<std::uint8_t> float_bytes(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

inline std::vector<std::uint8_t> s16_bytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t sample : samples) {
        // Casting to unsigned makes the shift well defined for negative samples: -32768 becomes
        // 0x8000, giving bytes 0x00 then 0x80.
        const auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

}  // namespace nurvo::audio::testing
