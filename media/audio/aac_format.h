#pragma once
// The fixed AAC output of every audio track: AAC-LC, 48 kHz, stereo, 1024 samples a frame, at
// one of four bitrates chosen by the bitrate setting.

#include <array>
#include <cstdint>

#include "core/media_types/media_packet.h"

namespace nurvo::audio {

inline constexpr std::uint32_t aac_sample_rate = 48000;
inline constexpr std::uint32_t aac_frame_samples = 1024;
// The 16-bit stereo PCM fed to the encoder comes in whole frames: 1024 × 4 bytes.
inline constexpr std::size_t pcm_block_bytes = 4096;
inline constexpr std::int64_t aac_packet_duration_us = 21333;
// AudioSpecificConfig: object type 2 (AAC LC), frequency index 3 (48000 Hz), 2 channels.
inline constexpr std::array<std::uint8_t, 2> audio_specific_config = {0x11, 0x90};

// The encoder's average bytes per second for a bitrate setting in kbit/s.
constexpr std::uint32_t aac_bytes_per_second(std::uint32_t bitrate_kbps) noexcept {
    if (bitrate_kbps < 112) {
        return 12000;
    }
    if (bitrate_kbps < 144) {
        return 16000;
    }
    if (bitrate_kbps < 176) {
        return 20000;
    }
    return 24000;
}

// The bitrate the track's format announces, in bit/s.
constexpr std::uint32_t aac_format_bitrate(std::uint32_t bitrate_kbps) noexcept {
    return aac_bytes_per_second(bitrate_kbps) * 8;
}

AudioFormat aac_audio_format(std::uint32_t bitrate_kbps);

// Duration of `frames` PCM frames in 100-ns units, truncated.
constexpr std::int64_t pcm_duration_100ns(std::int64_t frames) noexcept {
    return frames * 10'000'000 / aac_sample_rate;
}

// Timestamp of AAC frame `n` of a track whose timeline starts at `start_us`, from an encoder
// whose output begins with `priming` samples before the first input sample: so stamped, input
// sample s decodes at start + s / 48000 s.
constexpr std::int64_t aac_frame_pts(std::int64_t start_us, std::int64_t n,
                                     std::uint32_t priming = 0) noexcept {
    return start_us + (n * 1'024 - std::int64_t{priming}) * 1'000'000 / aac_sample_rate;
}

}  // namespace nurvo::audio
