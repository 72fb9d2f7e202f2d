#pragma once
// The audio test's recording as a WAV file: 48 kHz stereo, 16-bit PCM, the canonical 44-byte
// header.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/support/result.h"

namespace nurvo::audio {

inline constexpr std::size_t wav_header_bytes = 44;

// The header for `data_bytes` bytes of 48 kHz stereo 16-bit samples.
std::array<std::uint8_t, wav_header_bytes> wav_header(std::uint32_t data_bytes) noexcept;

// Creates the file (or truncates it) and writes the header and `mix` (interleaved left, right)
// converted to 16 bits as a track converts it. Errors are the system's texts, without context.
Result<void> write_wav(const std::filesystem::path& path, std::span<const float> mix);

}  // namespace nurvo::audio
