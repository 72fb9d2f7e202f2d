#pragma once
// Reading one sample of a captured packet in the source's own format.

#include <cstddef>
#include <cstdint>
#include <span>

namespace nurvo::pcm {

// The format a capture device delivers.
struct SourceFormat {
    std::uint32_t channels = 2;     // at least 1
    std::uint32_t block_align = 8;  // bytes per frame
    std::uint32_t sample_rate = 48000;
    std::uint16_t bits = 32;  // container bits per sample
    bool is_float = true;     // IEEE float samples (else signed integers)

    bool operator==(const SourceFormat&) const = default;
};

// One sample as a float in [-1, 1): channel `channel` of the frame starting at
// `frame_byte_offset`. Mono gives its one channel to both sides; channels past the second are
// never read. Unknown sample sizes, and samples that would lie past the end of `data`, read 0.
float sample_at(std::span<const std::uint8_t> data, std::size_t frame_byte_offset,
                std::uint32_t channel, const SourceFormat& format) noexcept;

}  // namespace nurvo::pcm

namespace nurvo::pcm {

// One mixed sample as 16-bit PCM: clamped to [-1, 1], scaled by 32767 and truncated toward
// zero; NaN gives 0.
constexpr std::int16_t to_s16(float sample) noexcept {
    if (!(sample == sample)) {
        return 0;
    }
    const float clamped = sample < -1.0f ? -1.0f : (sample > 1.0f ? 1.0f : sample);
    return static_cast<std::int16_t>(clamped * 32767.0f);
}

}  // namespace nurvo::pcm
