/*
 * Decodes one little-endian sample by assembling its bytes one at a time, so neither the host's
 * byte order nor the data's alignment matters. Integer samples are scaled by the full range of
 * their type.
 */
#include "media/audio/pcm.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nurvo::pcm {

namespace {

std::uint32_t read_le(const std::uint8_t* bytes, std::size_t count) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return value;
}

}  // namespace

float sample_at(std::span<const std::uint8_t> data, std::size_t frame_byte_offset,
                std::uint32_t channel, const SourceFormat& format) noexcept {
    // A channel count of 0 is treated as 1, and a channel past the last one reads the last one,
    // which is how mono feeds both sides.
    const std::uint32_t channels = std::max<std::uint32_t>(format.channels, 1);
    const std::uint32_t read_channel = std::min(channel, channels - 1);
    const std::size_t sample_bytes = format.bits / 8u;
    const std::size_t offset = frame_byte_offset + read_channel * sample_bytes;
    // offset is compared with the size before the subtraction, so the subtraction never goes below
    // zero. A short or truncated packet reads silence.
    if (sample_bytes == 0 || offset > data.size() || data.size() - offset < sample_bytes) {
        return 0.0f;
    }
    const std::uint8_t* bytes = data.data() + offset;
    if (format.is_float) {
        // Only 32-bit floats are decoded; other float widths read 0.
        return format.bits == 32 ? std::bit_cast<float>(read_le(bytes, 4)) : 0.0f;
    }
    switch (format.bits) {
        case 16:
            // Dividing by 2^15 maps -32768 to exactly -1 and the largest positive value to just
            // under 1; the 24- and 32-bit cases scale the same way.
            return static_cast<float>(static_cast<std::int16_t>(read_le(bytes, 2))) / 32768.0f;
        case 24: {
            // Sign-extend the three bytes by placing them at the top of a 32-bit value.
            const auto widened = static_cast<std::int32_t>(read_le(bytes, 3) << 8) >> 8;
            return static_cast<float>(widened) / 8388608.0f;
        }
        case 32:
            return static_cast<float>(static_cast<std::int32_t>(read_le(bytes, 4))) / 2147483648.0f;
        default:
            return 0.0f;
    }
}

}  // namespace nurvo::pcm
