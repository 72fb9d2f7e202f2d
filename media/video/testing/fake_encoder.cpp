/*
 * Inputs are appended to fed_ in feed order, and outputs are taken in decode order, each output
 * reading one input by its index. Whether an output is ready depends on the counts fed and taken,
 * the B-frame reordering, the held look-ahead that drain sets aside, and in replay mode the
 * script's length. Each output releases the frame kept for its input, and the scripted errors are
 * checked before any of this.
 */
#include "media/video/testing/fake_encoder.h"

#include <algorithm>
#include <initializer_list>

namespace nurvo::video::testing {

FakeH264Encoder::FakeH264Encoder(FakeEncoderScript script) : script_(std::move(script)) {}

std::size_t FakeH264Encoder::decode_order(std::size_t k) const {
    const std::size_t b = script_.b_frames;
    if (k == 0 || b == 0) {
        return k;
    }
    // After the first frame, groups of b + 1: the reference frame, then the B-frames before it.
    const std::size_t group = (k - 1) / (b + 1);
    const std::size_t within = (k - 1) % (b + 1);
    const std::size_t first = 1 + group * (b + 1);
    // With b = 2 the inputs come out as 0, 3, 1, 2, 6, 4, 5: for k = 1, group 0 and within 0 give
    // 1 + 2 = 3; k = 2 gives 1, and k = 4 gives 4 + 2 = 6.
    return within == 0 ? first + b : first + within - 1;
}

bool FakeH264Encoder::output_ready() const {
    if (!script_.replay.empty() && emitted_ >= script_.replay.size()) {
        return false;
    }
    // An output needs its own input fed and, unless draining, held_inputs more after it; e.g. with
    // b = 2 and nothing held, the second output (k = 1) reads input 3, so four inputs must have
    // been fed.
    const std::size_t needed =
        std::max(decode_order(emitted_) + 1, emitted_ + 1 + (draining_ ? 0 : script_.held_inputs));
    return fed_.size() >= needed;
}

Result<EncoderEvent> FakeH264Encoder::next_event() {
    // Once the fed count reaches fail_after_feeds every later event fails; the default maximum is
    // never reached.
    if (fed_.size() >= script_.fail_after_feeds) {
        return fail(script_.event_error);
    }
    return output_ready() ? EncoderEvent::have_output : EncoderEvent::need_input;
}

Result<void> FakeH264Encoder::feed(const std::shared_ptr<media::FrameTexture>& frame,
                                   std::int64_t sample_time, std::int64_t duration) {
    if (script_.feed_error) {
        return fail(*script_.feed_error);
    }
    fed_.push_back(FedInput{frame, sample_time, duration, script_.clock ? script_.clock() : 0,
                            script_.picture_of && frame ? script_.picture_of(*frame) : 0});
    holding_.push_back(frame);
    ++held_;
    return {};
}

namespace {

// Byte by byte: GCC 12 at -O3 warns falsely on inserting a short initializer list.
void append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        out.push_back(byte);
    }
}

}  // namespace

std::vector<std::uint8_t> FakeH264Encoder::made_up_output(std::size_t input) const {
    // The IDR choice goes by input index, not output index; a gop of 0 is treated as 1, so the
    // modulo never divides by zero and every input is an IDR.
    const bool idr = input % std::max<std::uint32_t>(script_.gop, 1) == 0;
    std::vector<std::uint8_t> out;
    if (script_.access_unit_delimiters) {
        append(out, {0, 0, 0, 1, 0x09, 0xF0});
    }
    if (idr && script_.parameter_sets == ParameterSetPlace::in_band) {
        out.insert(out.end(), script_.sps_pps.begin(), script_.sps_pps.end());
    }
    append(out, {0, 0, 0, 1, static_cast<std::uint8_t>(idr ? 0x65 : 0x41)});
    // The input's number, in bytes that can never form a start code.
    for (int shift = 28; shift >= 0; shift -= 4) {
        // Eight nibbles, highest first, each with the top bit set so no byte is zero; only the low
        // 32 bits of the index show.
        out.push_back(static_cast<std::uint8_t>(0x80 | ((input >> shift) & 0xF)));
    }
    return out;
}

Result<EncoderOutput> FakeH264Encoder::take_output() {
    if (script_.output_error) {
        return fail(*script_.output_error);
    }
    if (!output_ready()) {
        return EncoderOutput{NeedMoreInput{}};
    }
    const std::size_t k = emitted_++;
    const std::size_t input = decode_order(k);
    // The callback sees the record before its frame is dropped below.
    if (on_read) {
        on_read(fed_[input]);
    }
    if (!script_.keeps_fed_frames) {
        fed_[input].frame.reset();
    }
    holding_[input].reset();
    --held_;

    EncodedSample sample;
    if (!script_.replay.empty()) {
        const ReplayOutput& replay = script_.replay[k];
        lent_ = replay.bytes;
        sample.sample_time = replay.sample_time;
        if (script_.decode_times) {
            sample.decode_time = replay.decode_time;
        }
    } else {
        lent_ = made_up_output(input);
        sample.sample_time = fed_[input].sample_time;
        if (script_.decode_times) {
            // The k-th fed timestamp pulled back by b frame durations, e.g. 0 − 2 × 166'666 =
            // −333'332 for the first output with two B-frames.
            sample.decode_time =
                fed_[k].sample_time - std::int64_t{script_.b_frames} * fed_[k].duration;
        }
    }
    sample.bytes = lent_;
    return EncoderOutput{sample};
}

Result<std::vector<std::uint8_t>> FakeH264Encoder::sequence_header() {
    if (script_.header_error) {
        return fail(*script_.header_error);
    }
    if (script_.parameter_sets == ParameterSetPlace::sequence_header) {
        return script_.sps_pps;
    }
    return std::vector<std::uint8_t>{};
}

}  // namespace nurvo::video::testing
