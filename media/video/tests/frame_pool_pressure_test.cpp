// The whole capture side under pressure: a 144 Hz source through the per-frame handler and the
// NV12 pool, a full frame channel, and a slow encoder that holds four inputs. No frame may be
// written again while anything downstream still holds it.

#include <gtest/gtest.h>

#include <memory>

#include "media/video/encode_loop.h"
#include "media/video/frame_arrival_handler.h"
#include "media/video/testing/fake_clock.h"
#include "media/video/testing/fake_encoder.h"
#include "media/video/testing/fake_nv12_backend.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::video {
namespace {

using namespace video::testing;

constexpr Size full_hd{1920, 1080};

class OfferedFrame final : public ArrivingFrame {
  public:
    explicit OfferedFrame(std::int64_t t) : t_(t), image_(static_cast<std::uint64_t>(t)) {}
    std::int64_t time_100ns() const override { return t_; }
    Size content_size() const override { return full_hd; }
    Result<const SourceImage*> image() override { return &image_; }

  private:
    std::int64_t t_;
    FakeSourceImage image_;
};

// The encode loop's inbox over the real frame channel, with the capture running on the same
// fake clock: every source frame due by the clock's time is offered to the handler first.
class CaptureDrivenInbox final : public FrameInbox {
  public:
    CaptureDrivenInbox(FakeClock& clock, FrameArrivalHandler& handler,
                       media::FrameReceiver receiver, std::int64_t first, std::int64_t count)
        : clock_(clock),
          handler_(handler),
          receiver_(std::move(receiver)),
          next_(first),
          end_(first + count) {}

    InboxResult receive(std::int64_t wait_us) override {
        const std::int64_t deadline = clock_.now_micros() + wait_us;
        for (;;) {
            offer_due();
            if (auto frame = receiver_.try_receive()) {
                return std::move(*frame);
            }
            if (next_ >= end_) {
                return InboxClosed{};
            }
            const std::int64_t arrival = time_of(next_) / 10;
            if (arrival > deadline) {
                clock_.set(deadline);
                return InboxTimedOut{};
            }
            clock_.set(std::max(arrival, clock_.now_micros()));
        }
    }

    void close() override { receiver_.close(); }

  private:
    static std::int64_t time_of(std::int64_t index) { return index * 10'000'000 / 144; }

    void offer_due() {
        while (next_ < end_ && time_of(next_) / 10 <= clock_.now_micros()) {
            OfferedFrame frame(time_of(next_++));
            EXPECT_TRUE(handler_.on_frame(frame));
        }
    }

    FakeClock& clock_;
    FrameArrivalHandler& handler_;
    media::FrameReceiver receiver_;
    std::int64_t next_;
    std::int64_t end_;
};

TEST(FramePoolPressure, EveryFrameTheEncoderReadsStillHoldsThePictureItWasFed) {
    auto clock = std::make_shared<FakeClock>(0);
    auto nv12 = std::make_shared<FakeNv12Script>();
    std::shared_ptr<Nv12Conversion> conversion =
        std::move(*Nv12Conversion::create(std::make_unique<FakeNv12Backend>(nv12), full_hd, "t"));
    auto counters = std::make_shared<CaptureCounters>();
    auto frames = media::make_frame_channel();
    FrameArrivalHandler handler(FrameArrivalSetup{frames.sender, counters, conversion, clock,
                                                  [](Size) -> Result<void> { return {}; }, full_hd,
                                                  60});
    frames.sender.reset();
    const std::int64_t first_frame = 144;  // one second in
    CaptureDrivenInbox inbox(*clock, handler, std::move(frames.receiver), first_frame, 144 * 10);

    FakeEncoderScript script;
    for (const auto& entry : mux_testing::load_sps_table()) {
        if (entry.name == "hd_1080") {
            script.sps_pps = entry.annexb;
        }
    }
    script.held_inputs = 4;
    script.picture_of = [](const media::FrameTexture& frame) {
        return static_cast<const FakeNv12Frame&>(frame).conversion.load();
    };
    FakeH264Encoder encoder(script);
    std::size_t reads = 0;
    std::size_t overwritten = 0;
    encoder.on_read = [&](const FedInput& input) {
        ++reads;
        if (script.picture_of(*input.frame) != input.picture) {
            ++overwritten;
        }
        clock->advance(40'000);  // slower than the frame rate: the capture side fills up
    };

    StopFlag stop;
    auto service = media::make_service_channel();
    SenderSlot slot(std::move(service.sender));
    const EncodeLoopSettings settings{166'666, full_hd, 0, 60'000'000, "t"};
    ASSERT_TRUE(encode_loop({encoder, inbox, slot, stop, *counters, *clock}, settings));

    EXPECT_GT(reads, 200u);
    EXPECT_EQ(overwritten, 0u);
    EXPECT_GT(counters->queue_full.value(), 0u) << "the frame channel was full";
    EXPECT_GT(conversion->pool_size(), initial_pool_frames) << "the pool had to grow";
    EXPECT_LE(conversion->pool_size(), max_pool_frames);
}

}  // namespace
}  // namespace nurvo::video
