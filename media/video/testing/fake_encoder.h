#pragma once
// An asynchronous H.264 encoder for tests. It asks for input whenever it has no output ready,
// holds a number of inputs before giving output (like a real encoder's look-ahead), reorders
// for B-frames, gives decode times or not, puts the parameter sets in-band before each IDR or
// only in its sequence header, and fails on cue. In replay mode it gives scripted outputs
// instead of made-up ones, one per input.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/video/async_encoder.h"

namespace nurvo::video::testing {

enum class ParameterSetPlace : unsigned char {
    in_band,          // SPS and PPS before every IDR slice
    sequence_header,  // only in sequence_header()
    nowhere,
};

struct ReplayOutput {
    std::vector<std::uint8_t> bytes;
    std::int64_t sample_time = 0;
    std::int64_t decode_time = 0;  // given only with `decode_times`
};

struct FedInput {
    std::shared_ptr<media::FrameTexture> frame;
    std::int64_t sample_time = 0;
    std::int64_t duration = 0;
    std::int64_t fed_at_us = 0;  // the clock when it was fed (0 without a clock)
    std::uint64_t picture = 0;   // what `picture_of` said of the frame when it was fed
};

struct FakeEncoderScript {
    std::size_t held_inputs = 0;  // inputs kept beyond what reordering needs
    std::uint8_t b_frames = 0;
    bool decode_times = false;
    ParameterSetPlace parameter_sets = ParameterSetPlace::in_band;
    std::vector<std::uint8_t> sps_pps;  // Annex-B, both units
    std::uint32_t gop = 120;            // an IDR every this many inputs
    bool access_unit_delimiters = false;
    std::vector<ReplayOutput> replay;     // when not empty: output k is replay[k]
    std::function<std::int64_t()> clock;  // stamps the inputs
    // Reads the picture a frame holds (for tests that check it is not overwritten).
    std::function<std::uint64_t(const media::FrameTexture&)> picture_of;
    // False: the record of an input lets go of its frame once the input is read, as a real
    // encoder does (for a long run on the bounded frame pool).
    bool keeps_fed_frames = true;

    // Failures: the event after `fail_after_feeds` inputs, a feed, an output, the header.
    std::size_t fail_after_feeds = std::numeric_limits<std::size_t>::max();
    std::string event_error = "encoder event: failure";
    std::optional<std::string> feed_error;
    std::optional<std::string> output_error;
    std::optional<std::string> header_error;
};

class FakeH264Encoder final : public AsyncH264Encoder {
  public:
    explicit FakeH264Encoder(FakeEncoderScript script);

    Result<EncoderEvent> next_event() override;
    Result<void> feed(const std::shared_ptr<media::FrameTexture>& frame, std::int64_t sample_time,
                      std::int64_t duration) override;
    Result<EncoderOutput> take_output() override;
    Result<std::vector<std::uint8_t>> sequence_header() override;
    void end_stream() noexcept override { ended_ = true; }
    // Lets go of the inputs it holds (without B-frames; with them only of those whose reference
    // frame came).
    Result<void> drain() override {
        draining_ = true;
        return {};
    }

    // Called when an output is made from an input: the moment the encoder reads its picture.
    std::function<void(const FedInput&)> on_read;

    const std::vector<FedInput>& fed() const { return fed_; }
    std::size_t outputs() const { return emitted_; }
    std::size_t held() const { return held_; }
    bool ended() const { return ended_; }

  private:
    // The input index of the k-th output (decode order).
    std::size_t decode_order(std::size_t k) const;
    bool output_ready() const;
    std::vector<std::uint8_t> made_up_output(std::size_t input) const;

    FakeEncoderScript script_;
    std::vector<FedInput> fed_;
    std::vector<std::shared_ptr<media::FrameTexture>> holding_;  // by input index, until read
    std::size_t emitted_ = 0;
    std::size_t held_ = 0;
    std::vector<std::uint8_t> lent_;
    bool ended_ = false;
    bool draining_ = false;
};

}  // namespace nurvo::video::testing
