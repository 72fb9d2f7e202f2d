#pragma once
// The two notice sounds, synthesised on first use and kept for the life of the process as WAV
// files in memory (16-bit PCM, mono, 44,100 Hz): a rising chime for saved clips and two
// falling notes for failures.

#include <cstdint>
#include <span>
#include <vector>

namespace nurvo::overlay {

inline constexpr std::uint32_t sound_sample_rate = 44100;
inline constexpr std::size_t saved_sound_samples = 14112;    // 0.32 s
inline constexpr std::size_t failure_sound_samples = 13230;  // 0.3 s

// The WAV bytes of the saved sound and of the failure sound, built once per process.
const std::vector<std::uint8_t>& saved_sound();
const std::vector<std::uint8_t>& failure_sound();

// The 44-byte RIFF/WAVE header (PCM, mono, 44,100 Hz, 16 bits) followed by the samples.
std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples);

// The waveforms before their fade-out and normalisation (for tests and benchmarks).
std::vector<float> saved_waveform();
std::vector<float> failure_waveform();

// Fades out the last 1322 samples, normalises the peak to 0.22 of full scale and quantises.
std::vector<std::int16_t> finish_sound(std::vector<float> waveform);

}  // namespace nurvo::overlay
