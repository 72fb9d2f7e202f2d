/*
 * Converts and places each input's packets and sums the inputs. push checks whether a packet's
 * timestamp can be trusted, then either pads the queue or feeds the clock loop. It then resamples
 * the packet linearly into a reused scratch vector, trims any large overlap and appends the result
 * to the input's queue. mix later consumes the length that all queues share. An input's position,
 * phase and previous samples carry over from one push to the next.
 */
#include "media/audio/mixer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace nurvo::mix {

namespace {

// Half a second behind to five seconds ahead of a queue's end: a timestamp in that window is
// trusted, anything else is a broken clock.
constexpr std::int64_t trusted_behind_frames = 24000;
// At 48 kHz these are 0.5 s behind and 5 s ahead.
constexpr std::int64_t trusted_ahead_frames = 240000;
constexpr std::int64_t gap_fill_frames = 960;       // a gap above 20 ms gets silence
// 960 frames is 20 ms. 2401 rather than 2400 keeps an overlap of exactly 50 ms below the cut, so
// that overlap goes to the clock loop instead.
constexpr std::int64_t overlap_trim_frames = 2401;  // an overlap above 50 ms is cut

// 48000 floats is half a second of interleaved stereo.
constexpr std::size_t initial_queue_floats = 48000;

float clamp_unit(float value) noexcept {
    return std::clamp(value, -1.0f, 1.0f);
}

}  // namespace

// nominal_step is input frames per output frame; a 44.1 kHz source gives 44100 / 48000 = 0.91875.
MixInput::MixInput(const pcm::SourceFormat& source_format, float input_gain,
                   audio::SourceKind input_kind)
    : queue(initial_queue_floats),
      nominal_step(static_cast<double>(source_format.sample_rate) / timeline_rate),
      step(nominal_step),
      format(source_format),
      gain(input_gain),
      kind(input_kind) {}

void MixInput::pad_to(std::int64_t target) {
    if (position >= target) {
        return;
    }
    // Two floats per frame, since the queue is interleaved stereo.
    queue.append_zeros(static_cast<std::size_t>(target - position) * 2);
    position = target;
}

Mixer::Mixer() = default;

std::size_t Mixer::add_input(const pcm::SourceFormat& format, float gain, audio::SourceKind kind) {
    inputs_.emplace_back(format, gain, kind);
    return inputs_.size() - 1;
}

void Mixer::push(std::size_t input_index, const CapturedPacket& packet) {
    MixInput& input = inputs_.at(input_index);

    // d is the packet's timeline frame. For example, 250000 µs after start gives 250000 × 48000 /
    // 1000000 = 12000. Multiplying before dividing keeps the sub-millisecond part.
    const std::int64_t d = packet.timestamp_usable
                               ? (packet.timestamp_us - start_us_) *
                                     static_cast<std::int64_t>(timeline_rate) / 1'000'000
                               : 0;
    // A timestamp counts only inside the trusted window around the queue's end. Outside it, the
    // packet is appended at position as if it arrived on time, and a usable but untrusted
    // timestamp raises the bad count.
    const bool by_time = packet.timestamp_usable && d >= input.position - trusted_behind_frames &&
                         d <= input.position + trusted_ahead_frames;
    // The first timed packet places the queue exactly; later ones only past the edges.
    const bool first_timed = by_time && !input.clock_locked;
    if (by_time) {
        const std::int64_t error = input.position - d;
        // The first timed packet, or a gap above 20 ms, pads the queue up to d and restarts the
        // loop's error. pad_to does nothing when d lies behind position.
        if (first_timed || d > input.position + gap_fill_frames) {
            input.pad_to(d);
            input.clock_error_frames = 0.0;
        } else if (error < overlap_trim_frames) {
            const double seconds = static_cast<double>(packet.frame_count) /
                                   std::max<std::uint32_t>(input.format.sample_rate, 1);
            const double weight = std::min(1.0, seconds / clock_smoothing_seconds);
            input.clock_error_frames +=
                weight * (static_cast<double>(error) - input.clock_error_frames);
        }
        input.clock_locked = true;
    } else if (packet.timestamp_usable) {
        ++input.bad_timestamp_count;
    }

    // Convert into the scratch list, taken out of the mixer so its capacity is reused.
    std::vector<float> scratch = std::move(scratch_);
    scratch.clear();
    const auto step = input.step;
    for (std::uint32_t j = 0; j < packet.frame_count; ++j) {
        float left = 0.0f;
        float right = 0.0f;
        // A silent packet still drives the resampler with zero samples, so its frames take their
        // place on the timeline.
        if (!packet.silent) {
            const std::size_t offset = static_cast<std::size_t>(j) * input.format.block_align;
            left = pcm::sample_at(packet.data, offset, 0, input.format);
            right = pcm::sample_at(packet.data, offset, 1, input.format);
        }
        // Linear interpolation: each output frame lies at fraction phase between the previous and
        // the current input frame. With a step below 1, one input frame can yield two outputs;
        // with a step above 1, it can yield none.
        while (input.phase < 1.0) {
            const auto phase = static_cast<float>(input.phase);
            const float out_left =
                clamp_unit(input.previous_left + (left - input.previous_left) * phase);
            const float out_right =
                clamp_unit(input.previous_right + (right - input.previous_right) * phase);
            scratch.push_back(out_left);
            scratch.push_back(out_right);
            input.window_meter.take(out_left, out_right);
            input.run_meter.take(out_left, out_right);
            input.phase += step;
        }
        // Keeps the fractional remainder, so the spacing continues across input frames and
        // packets.
        input.phase -= 1.0;
        input.previous_left = left;
        input.previous_right = right;
    }

    const auto emitted = static_cast<std::int64_t>(scratch.size() / 2);
    std::int64_t dropped = 0;
    if (by_time) {
        const std::int64_t overlap = input.position - d;
        // An overlap at or past the trim edge, or any overlap on the first timed packet, drops
        // that many frames from the front of this packet. A packet shorter than the overlap is
        // dropped whole.
        if (overlap >= overlap_trim_frames || (first_timed && overlap > 0)) {
            dropped = std::min(overlap, emitted);
            input.clock_error_frames = 0.0;
        }
    }
    // The next packets convert at the ratio this one's timing asks for.
    input.step =
        input.nominal_step * (1.0 + std::clamp(clock_gain_per_frame * input.clock_error_frames,
                                               -max_clock_correction, max_clock_correction));
    input.queue.append(
        std::span<const float>(scratch).subspan(static_cast<std::size_t>(dropped) * 2));
    // Only the frames actually queued advance the position, so the position keeps matching the
    // queue's end.
    input.position += emitted - dropped;
    scratch_ = std::move(scratch);
}

std::size_t Mixer::mix(std::vector<float>& output) {
    if (inputs_.empty()) {
        return 0;
    }
    std::size_t frames = std::numeric_limits<std::size_t>::max();
    for (const MixInput& input : inputs_) {
        // The shortest queue sets the length of the mix, so an input with nothing queued holds
        // back all the others.
        frames = std::min(frames, input.queue.size() / 2);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float left = 0.0f;
        float right = 0.0f;
        for (const MixInput& input : inputs_) {
            left += input.gain * input.queue[2 * i];
            right += input.gain * input.queue[2 * i + 1];
        }
        // Each frame, the limiter gain first recovers a little toward 1. It then drops at once to
        // whatever holds the louder side at the threshold; for example, a summed peak of 1.5 gives
        // 0.891 / 1.5 ≈ 0.594.
        limiter_gain_ += (1.0f - limiter_gain_) * limiter_release;
        const float peak = std::max(std::fabs(left), std::fabs(right));
        if (peak * limiter_gain_ > limiter_threshold) {
            limiter_gain_ = limiter_threshold / peak;
        }
        const float out_left = clamp_unit(left * limiter_gain_);
        const float out_right = clamp_unit(right * limiter_gain_);
        output.push_back(out_left);
        output.push_back(out_right);
        window_meter_.take(out_left, out_right);
        run_meter_.take(out_left, out_right);
    }
    for (MixInput& input : inputs_) {
        // Every queue loses the same number of frames, so the inputs stay aligned on the timeline.
        input.queue.remove_front(frames * 2);
    }
    frames_mixed_ += frames;
    return frames * 2;
}

}  // namespace nurvo::mix
