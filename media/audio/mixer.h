#pragma once
// The mixer of one audio track: every source pushes its captured packets into its own input,
// which converts them to float stereo at 48 kHz and places them on the track's timeline; `mix`
// then sums what all inputs can supply, with a gain per input, a peak limiter and a final clamp.
//
// The timeline counts 48 kHz frames from `start` (µs on the capture clock): position k lies at
// start + k / 48000 s. Used from one thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/audio/float_ring.h"
#include "media/audio/level_meter.h"
#include "media/audio/pcm.h"
#include "media/audio/source_kind.h"

namespace nurvo::mix {

inline constexpr std::uint32_t timeline_rate = 48000;

// One source's place in the mix.
struct MixInput {
    MixInput(const pcm::SourceFormat& source_format, float input_gain, audio::SourceKind input_kind);

    // Appends silence until the queue ends at `target`; nothing when it already reaches it. The
    // meters are not touched.
    void pad_to(std::int64_t target);

    FloatRing queue;            // interleaved left, right
    double step;                // source rate / 48000
    double phase = 0.0;         // of the next output frame between previous and current input
    float previous_left = 0.0f;
    float previous_right = 0.0f;
    pcm::SourceFormat format;
    std::int64_t position = 0;  // timeline position just after the last queued frame
    LevelMeter window_meter;    // since the last level report
    LevelMeter run_meter;       // since the input was made
    float gain;
    std::uint32_t bad_timestamp_count = 0;  // placed by arrival since the last level report
    audio::SourceKind kind;
    bool silence_flag = false;
    bool timestamp_warning_flag = false;
};

// One captured packet as a source hands it over.
struct CapturedPacket {
    bool timestamp_usable = false;
    std::int64_t timestamp_us = 0;
    std::span<const std::uint8_t> data;  // frame_count × block align bytes, or fewer
    std::uint32_t frame_count = 0;
    bool silent = false;
};

class Mixer {
  public:
    static constexpr float limiter_threshold = 0.891f;         // about -1.0 dBFS
    static constexpr float limiter_release = 1.3887882e-4f;    // 150 ms time constant

    Mixer();

    // Adds an input and returns its index.
    std::size_t add_input(const pcm::SourceFormat& format, float gain, audio::SourceKind kind);

    void set_start(std::int64_t start_us) noexcept { start_us_ = start_us; }
    std::int64_t start() const noexcept { return start_us_; }

    // Converts one packet of input `input` and places it on the timeline.
    void push(std::size_t input, const CapturedPacket& packet);

    // Appends every frame that all inputs can supply to `output` (interleaved stereo) and
    // returns the number of floats appended.
    std::size_t mix(std::vector<float>& output);

    std::vector<MixInput>& inputs() noexcept { return inputs_; }
    const std::vector<MixInput>& inputs() const noexcept { return inputs_; }
    std::uint64_t frames_mixed() const noexcept { return frames_mixed_; }
    float limiter_gain() const noexcept { return limiter_gain_; }
    LevelMeter& window_meter() noexcept { return window_meter_; }
    const LevelMeter& run_meter() const noexcept { return run_meter_; }

  private:
    std::vector<MixInput> inputs_;
    std::vector<float> scratch_;  // one packet's converted frames, reused
    std::int64_t start_us_ = 0;
    std::uint64_t frames_mixed_ = 0;
    LevelMeter window_meter_;
    LevelMeter run_meter_;
    float limiter_gain_ = 1.0f;
};

}  // namespace nurvo::mix
