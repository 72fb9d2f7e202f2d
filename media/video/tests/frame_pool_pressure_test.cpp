// The whole capture side under pressure: a source through the per-frame handler and the NV12
// pool, a full frame channel, and an encoder slower than the frame rate. No frame may be written
// again while anything downstream still holds it, and the pictures the encoder gets stay the
// newest ones, so that a save can end at the picture of its moment.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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
// fake clock at `rate_hz`: every source frame due by the clock's time is offered to the handler
// first. Each offer is noted with the clock's time.
class CaptureDrivenInbox final : public FrameInbox {
  public:
    struct Offer {
        std::int64_t at_us = 0;
        std::int64_t capture_time = 0;  // 100 ns
    };

    CaptureDrivenInbox(FakeClock& clock, FrameArrivalHandler& handler,
                       media::FrameReceiver receiver, std::int64_t first, std::int64_t count,
                       std::int64_t rate_hz = 144)
        : clock_(clock),
          handler_(handler),
          receiver_(std::move(receiver)),
          next_(first),
          end_(first + count),
          rate_hz_(rate_hz) {}

    InboxResult receive(std::int64_t wait_us) override {
        const std::int64_t deadline = clock_.now_micros() + wait_us;
        for (;;) {
            offer_due();
            if (auto frame = receiver_.try_receive()) {
                ++received_;
                if (next_ < end_) {  // while the source still runs
                    oldest_received_us_ = std::max(
                        oldest_received_us_, clock_.now_micros() - frame->capture_time_100ns / 10);
                }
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

    const std::vector<Offer>& offers() const { return offers_; }
    std::uint64_t received() const { return received_; }
    // The age of the stalest frame received while the source ran (capture clock, µs).
    std::int64_t oldest_received_us() const { return oldest_received_us_; }

  private:
    std::int64_t time_of(std::int64_t index) const { return index * 10'000'000 / rate_hz_; }

    void offer_due() {
        while (next_ < end_ && time_of(next_) / 10 <= clock_.now_micros()) {
            const std::int64_t t = time_of(next_++);
            OfferedFrame frame(t);
            EXPECT_TRUE(handler_.on_frame(frame));
            offers_.push_back({clock_.now_micros(), t});
        }
    }

    FakeClock& clock_;
    FrameArrivalHandler& handler_;
    media::FrameReceiver receiver_;
    std::int64_t next_;
    std::int64_t end_;
    std::int64_t rate_hz_;
    std::vector<Offer> offers_;
    std::uint64_t received_ = 0;
    std::int64_t oldest_received_us_ = 0;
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

// A 60 Hz capture and an encoder that needs 40 ms a frame (25 fps at most) for ten seconds. The
// encoder must get the newest pictures on a grid that keeps up with the clock: for a save at any
// moment, the newest picture fed at or before the newest one offered (where the clip ends) is at
// most a few encoder periods old. Dropping the newest frames, or repeating an old
// picture into every slot while behind, lets that grow towards the 2 s of a re-anchor.
TEST(FramePoolPressure, AnEncoderBehindTheCaptureGetsTheNewestPicturesOnAGridThatKeepsUp) {
    constexpr std::int64_t fd = 166'666;
    constexpr std::int64_t encode_us = 40'000;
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
    CaptureDrivenInbox inbox(*clock, handler, std::move(frames.receiver), 60, 60 * 10, 60);

    FakeEncoderScript script;
    for (const auto& entry : mux_testing::load_sps_table()) {
        if (entry.name == "hd_1080") {
            script.sps_pps = entry.annexb;
        }
    }
    script.clock = [&] { return clock->now_micros(); };
    script.picture_of = [](const media::FrameTexture& frame) {
        return static_cast<const FakeNv12Frame&>(frame).image_id.load();
    };
    script.keeps_fed_frames = false;
    FakeH264Encoder encoder(script);
    encoder.on_read = [&](const FedInput&) { clock->advance(encode_us); };

    StopFlag stop;
    auto service = media::make_service_channel();
    SenderSlot slot(std::move(service.sender));
    const EncodeLoopSettings settings{fd, full_hd, 0, 60'000'000, "t"};
    ASSERT_TRUE(encode_loop({encoder, inbox, slot, stop, *counters, *clock}, settings));

    const std::vector<FedInput>& fed = encoder.fed();
    ASSERT_GT(fed.size(), 200u);
    std::int64_t worst_slot_lag = 0;
    for (std::size_t i = 0; i < fed.size(); ++i) {
        worst_slot_lag = std::max(worst_slot_lag, fed[i].fed_at_us * 10 - fed[i].sample_time);
        if (i == 0 || fed[i].picture != fed[i - 1].picture) {
            EXPECT_LE(std::llabs(static_cast<std::int64_t>(fed[i].picture) - fed[i].sample_time),
                      fd / 2)
                << "a new picture is fed in its own slot: " << fed[i].sample_time;
        }
    }
    EXPECT_LE(worst_slot_lag, 1'000'000) << "the grid stays within 100 ms of the clock";
    EXPECT_LT(counters->stats.repeated.load(), fed.size() / 2)
        << "most inputs are new pictures, not an old one repeated into the slots behind";

    // A save at each offer after the first second ends at the newest picture fed at or before
    // the newest one offered.
    std::int64_t worst_end_lag = 0;
    for (const CaptureDrivenInbox::Offer& offer : inbox.offers()) {
        if (offer.at_us < 2'000'000 || offer.at_us > 9'500'000) {
            continue;
        }
        std::optional<std::int64_t> end;
        for (const FedInput& input : fed) {
            if (input.sample_time <= offer.capture_time) {
                end = static_cast<std::int64_t>(input.picture);
            }
        }
        ASSERT_TRUE(end.has_value());
        worst_end_lag = std::max(worst_end_lag, offer.capture_time - *end);
    }
    EXPECT_LE(worst_end_lag, 2 * encode_us * 10 + fd)
        << "the clip's last picture is at most two encoder periods (one may go to a repeat) and "
           "one frame before the save";

    EXPECT_LT(inbox.oldest_received_us(), 2 * fd / 10)
        << "the loop takes one of the two newest pictures, never one left waiting";

    // One count per picture the full channel let go; every other one reached the loop.
    EXPECT_GT(counters->queue_full.value(), 0u);
    EXPECT_EQ(counters->queue_full.value() + inbox.received(),
              static_cast<std::uint64_t>(inbox.offers().size()));
}

}  // namespace
}  // namespace nurvo::video
