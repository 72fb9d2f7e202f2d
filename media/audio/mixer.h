#pragma once
// The mixer of one audio track: every source pushes its captured packets into its own input,
// which converts them to float stereo at 48 kHz and places them on the track's timeline; `mix`
// then sums what all inputs can supply, with a gain per input, a peak limiter and a final clamp.
//
// The timeline counts 48 kHz frames from `start` (µs on the capture clock): position k lies at
// start + k / 48000 s. Used from one thread only.
//
// An input follows the capture clock as a phase-locked loop: the distance between the end of
// its queue and each timed packet's timestamp, smoothed over about a second, nudges its
// resampling ratio (at most 0.5 %), so a source whose clock runs a little fast or slow stays in
// step instead of sliding to the edges where silence is inserted or audio cut. Those edges stay
// for real jumps (a stalled or restarted source).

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
    MixInput(const pcm::SourceFormat& source_format, float input_gain,
             audio::SourceKind input_kind);

    // Appends silence until the queue ends at `target`; nothing when it already reaches it. The
    // meters are not touched.
    void pad_to(std::int64_t target);

    FloatRing queue;      // interleaved left, right
    double nominal_step;  // source rate / 48000
    double step;          // nominal_step, corrected by the clock loop
    double phase = 0.0;   // of the next output frame between previous and current input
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
    // The clock loop: whether a timed packet has placed the queue yet, and the smoothed distance
    // in frames between the queue's end and the timestamps (positive: the queue runs ahead).
    bool clock_locked = false;
    double clock_error_frames = 0.0;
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
    static constexpr float limiter_threshold = 0.891f;       // about -1.0 dBFS
    static constexpr float limiter_release = 1.3887882e-4f;  // 150 ms time constant
    // The clock loop: the error's smoothing time, and the ratio correction per frame of error
    // (10 ms of error: 0.48 %), within the largest correction. With these the loop settles in
    // a few seconds without overshoot and leaves well under a millisecond for a drift of
    // 200 ppm.
    static constexpr double clock_smoothing_seconds = 1.0;
    static constexpr double clock_gain_per_frame = 1.0e-5;
    static constexpr double max_clock_correction = 0.005;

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
