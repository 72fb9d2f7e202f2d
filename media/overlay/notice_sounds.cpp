/*
 * Synthesises the two notice sounds sample by sample, then fades, normalises and quantises them
 * and wraps each one as a mono 16-bit WAV. The saved sound mixes a sine whose pitch glides upward
 * with a decaying band of filtered noise. The failure sound sums two decaying notes, the second
 * starting 0.13 s after the first. saved_sound and failure_sound each build their bytes once under
 * std::call_once, so concurrent first calls all see one finished vector.
 */
#include "media/overlay/notice_sounds.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace nurvo::overlay {
namespace {

constexpr float two_pi = 2.0F * std::numbers::pi_v<float>;
// This is the fade divisor: the faded samples are weighted from 1322/1323 down to 1/1323.
constexpr std::size_t fade_length = 1323;

float smoothstep(float x) {
    // The cubic 3x² − 2x³, which rises smoothly from 0 to 1 over [0, 1]. It shapes each attack.
    return x * x * (3.0F - 2.0F * x);
}

// Adds a step to an oscillator phase and keeps it in [0, 2π).
float advance(float phase, float step) {
    // Keeping the phase small keeps float sin precise over thousands of samples.
    return std::fmod(phase + step, two_pi);
}

float seconds_of(std::size_t index) {
    return static_cast<float>(index) / static_cast<float>(sound_sample_rate);
}

// A 32-bit xorshift generator read as uniform noise in [-1, 1).
class Noise {
  public:
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // The state is scaled by 2⁻³² into [0, 1), then doubled and shifted into [−1, 1).
        return static_cast<float>(state_) * 0x1p-32F * 2.0F - 1.0F;
    }

  private:
    std::uint32_t state_ = 0x12345678U;
};

// One falling note of the failure sound at `t` seconds after its start.
float failure_note(float t, float phase) {
    // A 10 ms attack and an exponential decay with a 60 ms time constant. The note is its
    // fundamental plus a quarter-strength octave.
    return std::exp(-t / 0.06F) * smoothstep(std::min(t / 0.01F, 1.0F)) *
           (std::sin(phase) + 0.25F * std::sin(2.0F * phase));
}

// Little-endian writes at a cursor into a buffer sized beforehand.
class ByteWriter {
  public:
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Writes go by index with no growth, so the caller must size the vector first, as wav_bytes
    // does.
    void u16(std::uint16_t value) {
        out_[at_++] = static_cast<std::uint8_t>(value);
        out_[at_++] = static_cast<std::uint8_t>(value >> 8);
    }
    void u32(std::uint32_t value) {
        // The low half is written first, which makes the value little-endian.
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    void tag(const char (&text)[5]) {
        // Only four characters are copied, so the literal's terminating null is skipped.
        for (int i = 0; i < 4; ++i) {
            out_[at_++] = static_cast<std::uint8_t>(text[i]);
        }
    }

  private:
    std::vector<std::uint8_t>& out_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<float> saved_waveform() {
    std::vector<float> samples(saved_sound_samples);
    float phase1 = 0.0F;
    float phase2 = 0.0F;
    Noise noise;
    float low1 = 0.0F;
    float low2 = 0.0F;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float t = seconds_of(i);
        const float u = std::min(t / 0.11F, 1.0F);
        // The exponent 1 − (1 − u)² goes from 0 to 1 by 0.11 s, so the pitch glides from 620 Hz to
        // 930 Hz and then holds. At u = 0.5 it is about 840 Hz.
        const float frequency = 620.0F * std::pow(1.5F, 1.0F - (1.0F - u) * (1.0F - u));
        phase1 = advance(phase1, two_pi * frequency / static_cast<float>(sound_sample_rate));
        phase2 = advance(phase2, 2.0F * two_pi * frequency / static_cast<float>(sound_sample_rate));
        // A 12 ms attack, then decay with a 75 ms time constant. The octave starts at 0.12
        // strength and fades over 40 ms.
        const float tone = std::exp(-std::max(t - 0.012F, 0.0F) / 0.075F) *
                           smoothstep(std::min(t / 0.012F, 1.0F)) *
                           (std::sin(phase1) + 0.12F * std::exp(-t / 0.04F) * std::sin(phase2));
        const float white = noise.next();
        // Two one-pole low-pass filters. Their difference, low1 − low2, passes a band of the
        // noise.
        low1 += (white - low1) * 0.35F;
        low2 += (low1 - low2) * 0.04F;
        const float hiss =
            0.35F * std::exp(-t / 0.05F) * smoothstep(std::min(t / 0.03F, 1.0F)) * (low1 - low2);
        samples[i] = hiss + tone;
    }
    return samples;
}

std::vector<float> failure_waveform() {
    // Each step is 2π·f / 44,100 radians per sample.
    constexpr float first_step = 0.05585054F;    // 392 Hz
    constexpr float second_step = 0.041887905F;  // 294 Hz
    constexpr float second_start = 0.13F;
    std::vector<float> samples(failure_sound_samples);
    float phase1 = 0.0F;
    float phase2 = 0.0F;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float t = seconds_of(i);
        phase1 = advance(phase1, first_step);
        float value = failure_note(t, phase1);
        const float later = t - second_start;
        // The second note's phase advances only from its start onward.
        if (later >= 0.0F) {
            phase2 = advance(phase2, second_step);
            value += failure_note(later, phase2);
        }
        samples[i] = value;
    }
    return samples;
}

std::vector<std::int16_t> finish_sound(std::vector<float> waveform) {
    const std::size_t count = waveform.size();
    // With 14,112 samples the fade starts at 12,790. A waveform shorter than 1322 samples is faded
    // from its first sample.
    const std::size_t fade_start = count > fade_length - 1 ? count - (fade_length - 1) : 0;
    for (std::size_t i = fade_start; i < count; ++i) {
        waveform[i] *= static_cast<float>(count - i) / static_cast<float>(fade_length);
    }
    float peak = 0.0F;
    for (const float sample : waveform) {
        peak = std::max(peak, std::fabs(sample));
    }
    // The peak's floor prevents a division by zero on silence. The gain brings the loudest sample
    // to 0.22 of full scale.
    const float gain = 0.22F / std::max(peak, 0.000001F);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float value = std::clamp(waveform[i] * gain * 32767.0F, -32768.0F, 32767.0F);
        // For example, the peak 0.22 · 32767 = 7208.74 becomes 7208.
        out[i] = static_cast<std::int16_t>(value);  // toward zero
    }
    return out;
}

std::vector<std::uint8_t> wav_bytes(std::span<const std::int16_t> samples) {
    // Two bytes per mono 16-bit sample, so 14,112 samples give 28,224 data bytes and a RIFF size
    // of 36 + 28,224.
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out(44 + static_cast<std::size_t>(data_size));
    ByteWriter write(out);
    write.tag("RIFF");
    write.u32(36 + data_size);
    write.tag("WAVE");
    write.tag("fmt ");
    write.u32(16);
    write.u16(1);  // PCM
    write.u16(1);  // mono
    write.u32(sound_sample_rate);
    // The byte rate is the sample rate times the two-byte block; the two fields after it are the
    // block align and the bits per sample.
    write.u32(sound_sample_rate * 2);
    write.u16(2);
    write.u16(16);
    write.tag("data");
    write.u32(data_size);
    for (const std::int16_t sample : samples) {
        // The cast to uint16 keeps the two's-complement bits of negative samples.
        write.u16(static_cast<std::uint16_t>(sample));
    }
    return out;
}

const std::vector<std::uint8_t>& saved_sound() {
    // The function-local statics stay alive for the whole process, so the returned reference never
    // dangles.
    static std::once_flag once;
    static std::vector<std::uint8_t> bytes;
    std::call_once(once, [] { bytes = wav_bytes(finish_sound(saved_waveform())); });
    return bytes;
}

const std::vector<std::uint8_t>& failure_sound() {
    static std::once_flag once;
    static std::vector<std::uint8_t> bytes;
    std::call_once(once, [] { bytes = wav_bytes(finish_sound(failure_waveform())); });
    return bytes;
}

}  // namespace nurvo::overlay
