#pragma once
// The two ends the encode loop drives: an asynchronous H.264 encoder that asks for input and
// announces output by events, and the inbox of converted frames from the capture side.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/support/result.h"
#include "media/capture/captured_frame.h"

namespace nurvo::video {

enum class EncoderEvent : unsigned char {
    need_input,   // answer with exactly one frame
    have_output,  // take one output
    other,        // nothing to do
};

struct NoOutput {};
struct NeedMoreInput {};
// One encoded access unit, in Annex-B or raw as the encoder wrote it. The bytes are lent by the
// encoder until its next call.
struct EncodedSample {
    std::int64_t sample_time = 0;             // 100-nanosecond units
    std::optional<std::int64_t> decode_time;  // when the encoder gives one
    std::span<const std::uint8_t> bytes;
};
using EncoderOutput = std::variant<NoOutput, NeedMoreInput, EncodedSample>;

// The platform's encoder; every failure text names the call that failed.
class AsyncH264Encoder {
  public:
    virtual ~AsyncH264Encoder() = default;
    // Waits for the encoder's next event.
    virtual Result<EncoderEvent> next_event() = 0;
    // Queues one NV12 frame at `sample_time` lasting `duration` (100-nanosecond units).
    virtual Result<void> feed(const std::shared_ptr<media::FrameTexture>& frame,
                              std::int64_t sample_time, std::int64_t duration) = 0;
    virtual Result<EncoderOutput> take_output() = 0;
    // The parameter sets of the current output type as Annex-B bytes (may be empty).
    virtual Result<std::vector<std::uint8_t>> sequence_header() = 0;
    // Ends the stream; output still inside is discarded. Never fails.
    virtual void end_stream() noexcept = 0;
    // No more input: the encoder lets go of the frames it still holds, which then come out
    // through take_output. An encoder that holds nothing back has nothing to do.
    virtual Result<void> drain() { return {}; }

  protected:
    AsyncH264Encoder() = default;
    AsyncH264Encoder(const AsyncH264Encoder&) = default;
    AsyncH264Encoder& operator=(const AsyncH264Encoder&) = default;
    AsyncH264Encoder(AsyncH264Encoder&&) noexcept = default;
    AsyncH264Encoder& operator=(AsyncH264Encoder&&) noexcept = default;
};

struct InboxTimedOut {};
struct InboxClosed {};
using InboxResult = std::variant<media::CapturedFrame, InboxTimedOut, InboxClosed>;

// Converted frames on their way to the encode loop.
class FrameInbox {
  public:
    virtual ~FrameInbox() = default;
    // The next frame, waiting up to `wait_us` of the capture clock.
    virtual InboxResult receive(std::int64_t wait_us) = 0;
    // No more frames are wanted: the capture's next offer finds the encode loop gone, and the
    // frames waiting are released.
    virtual void close() = 0;

  protected:
    FrameInbox() = default;
    FrameInbox(const FrameInbox&) = default;
    FrameInbox& operator=(const FrameInbox&) = default;
    FrameInbox(FrameInbox&&) noexcept = default;
    FrameInbox& operator=(FrameInbox&&) noexcept = default;
};

// The inbox over the frame channel, waiting in real time.
class ChannelFrameInbox final : public FrameInbox {
  public:
    explicit ChannelFrameInbox(media::FrameReceiver receiver) : receiver_(std::move(receiver)) {}
    InboxResult receive(std::int64_t wait_us) override;
    void close() override { receiver_.close(); }

  private:
    media::FrameReceiver receiver_;
};

}  // namespace nurvo::video
