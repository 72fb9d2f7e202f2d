// The capture engines on a fake clock: the per-frame handler of a push-style capture and the
// pull loop of a desktop duplication.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "media/video/duplication_loop.h"
#include "media/video/frame_arrival_handler.h"
#include "media/video/testing/fake_clock.h"
#include "media/video/testing/fake_duplicator.h"
#include "media/video/testing/fake_nv12_backend.h"

namespace nurvo::video {
namespace {

using namespace video::testing;

// The default frame size for offered frames, the conversion and the size the handler expects; a
// frame of any other size takes the recreate path.
constexpr Size full_hd{1920, 1080};
// One frame interval at 60 fps: 10'000'000 / 60 = 166'666 after truncation, about 16.67 ms.
constexpr std::int64_t interval_60 = 166'666;  // 100 ns

// A frame as the system offers it, with its picture.
class OfferedFrame final : public ArrivingFrame {
  public:
    // The size defaults to full_hd, so an offer that gives only a time produces a frame at the
    // expected size.
    OfferedFrame(std::int64_t t, Size size = full_hd) : t_(t), size_(size), image_(t) {}
    std::int64_t time_100ns() const override { return t_; }
    Size content_size() const override { return size_; }
    // Every request is counted so a test can tell whether the handler asked for the picture at
    // all. When image_error is set, the request fails with that message, and the handler returns
    // it as its own error.
    Result<const SourceImage*> image() override {
        ++image_requests;
        if (image_error) {
            return fail(*image_error);
        }
        return &image_;
    }
    std::optional<std::string> image_error;
    int image_requests = 0;

  private:
    std::int64_t t_;
    Size size_;
    FakeSourceImage image_;
};

// Holds the pieces that the handler and loop fixtures share: a fake clock, a scripted NV12
// backend, the conversion built on it, the counters, and a frame channel whose receiver the tests
// drain.
struct CaptureParts {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeNv12Script> nv12 = std::make_shared<FakeNv12Script>();
    std::shared_ptr<Nv12Conversion> conversion;
    std::shared_ptr<CaptureCounters> counters = std::make_shared<CaptureCounters>();
    channel::Channel<media::CapturedFrame> frames = media::make_frame_channel();

    // The backend shares the nv12 script, so after the conversion owns the backend a test can
    // still set convert_error or while_converting and read rebuilds. Creation is assumed to
    // succeed.
    CaptureParts() {
        auto made =
            Nv12Conversion::create(std::make_unique<FakeNv12Backend>(nv12), full_hd, "test");
        conversion = std::move(*made);
    }

    // Empties the channel without blocking and returns the capture times in receive order, so a
    // second call straight after returns an empty vector.
    std::vector<std::int64_t> drain_times() {
        std::vector<std::int64_t> times;
        while (auto frame = frames.receiver.try_receive()) {
            times.push_back(frame->capture_time_100ns);
        }
        return times;
    }
};

// Wires a FrameArrivalHandler to the shared parts. The recreate callback records every size it is
// asked for and fails with recreate_error when that is set.
struct HandlerParts : CaptureParts {
    std::vector<Size> recreated;
    std::optional<std::string> recreate_error;
    std::unique_ptr<FrameArrivalHandler> handler;

    // fps sets the pacing interval in 100 ns units: 60 gives interval_60, 1000 gives 10'000 and
    // 1'000'000 gives 10.
    explicit HandlerParts(std::uint32_t fps = 60) {
        handler = std::make_unique<FrameArrivalHandler>(
            FrameArrivalSetup{frames.sender, counters, conversion, clock,
                              [this](Size size) -> Result<void> {
                                  recreated.push_back(size);
                                  if (recreate_error) {
                                      return fail(*recreate_error);
                                  }
                                  return {};
                              },
                              full_hd, fps});
        frames.sender.reset();  // the handler holds the only sender
    }

    // The frame lives on the stack and the handler is called synchronously, so the frame only has
    // to outlive this call.
    Result<void> offer(std::int64_t t, Size size = full_hd) {
        OfferedFrame frame(t, size);
        return handler->on_frame(frame);
    }
};

TEST(FrameArrivalHandler, GapStatisticsCountGapsOverFiftyMilliseconds) {
    // At 1000 fps the interval is 10'000 units, far below the gaps used here, so pacing drops
    // nothing and every frame feeds the gap statistics.
    HandlerParts parts(1000);
    media::CaptureStats& stats = parts.counters->stats;
    ASSERT_TRUE(parts.offer(10'000'000));
    EXPECT_EQ(stats.longest_gap_us.load(), 0u) << "no gap before the second frame";
    // 500'009 units are 50'000.9 µs. The longest gap is recorded truncated to 50'000 µs, and
    // because it is not over 50 ms it is not counted.
    ASSERT_TRUE(parts.offer(10'000'000 + 500'009));
    EXPECT_EQ(stats.gaps_over_50ms.load(), 0u);
    EXPECT_EQ(stats.longest_gap_us.load(), 50'000u);
    // 500'010 units are 50'001 µs, the first gap strictly over 50 ms.
    ASSERT_TRUE(parts.offer(10'000'000 + 500'009 + 500'010));
    EXPECT_EQ(stats.gaps_over_50ms.load(), 1u);
    EXPECT_EQ(stats.longest_gap_us.load(), 50'001u);

    // Times that do not increase leave the statistics alone.
    ASSERT_TRUE(parts.offer(10'000'000));
    ASSERT_TRUE(parts.offer(10'000'000));
    EXPECT_EQ(stats.gaps_over_50ms.load(), 1u);
    EXPECT_EQ(stats.longest_gap_us.load(), 50'001u);
    EXPECT_EQ(stats.last_capture_time.load(), 10'000'000u);
}

TEST(FrameArrivalHandler, ASizeChangeDropsTheFirstFrameUncountedWithOneRecreate) {
    HandlerParts parts;
    ASSERT_TRUE(parts.offer(1 * interval_60));
    // The first 1280×720 frame asks for one recreate with its own size and is then dropped without
    // being counted as captured. The next frame at that size is converted and counted.
    ASSERT_TRUE(parts.offer(2 * interval_60, {1280, 720}));
    ASSERT_TRUE(parts.offer(3 * interval_60, {1280, 720}));
    // Two frames arrive at the new size but there is only one recreate, because the handler now
    // expects 1280×720.
    EXPECT_EQ(parts.recreated, (std::vector<Size>{Size{1280, 720}}));
    EXPECT_EQ(parts.counters->stats.captured.load(), 2u);
    EXPECT_EQ(parts.drain_times(), (std::vector<std::int64_t>{interval_60, 3 * interval_60}));
    EXPECT_EQ(parts.nv12->rebuilds.back(), (Size{1280, 720})) << "converted at its own size";

    // Going back to full_hd is another size change, so recreate runs again and its failure becomes
    // the handler's result.
    parts.recreate_error = "Recreate: E_FAIL";
    const Result<void> refused = parts.offer(4 * interval_60, full_hd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Recreate: E_FAIL");
}

TEST(FrameArrivalHandler, PacingCountsCapturedAndKeptAndSkipsTheWorkOfDroppedFrames) {
    HandlerParts parts;
    media::CaptureStats& stats = parts.counters->stats;
    const std::int64_t t0 = 50'000'000;
    ASSERT_TRUE(parts.offer(t0));
    // The gap of 40'000 units is below 166'666 / 3 ≈ 55'555, so pacing drops this frame.
    OfferedFrame early(t0 + 40'000);  // closer than a third of the interval
    ASSERT_TRUE(parts.handler->on_frame(early));
    EXPECT_EQ(early.image_requests, 0) << "no picture is asked for a dropped frame";
    ASSERT_TRUE(parts.offer(t0 + interval_60));
    // captured counts all three arrivals, while kept counts only the two that pacing let through.
    EXPECT_EQ(stats.captured.load(), 3u);
    EXPECT_EQ(stats.kept.load(), 2u);

    // This frame is due by pacing, so the handler asks for its picture and returns the failure.
    OfferedFrame broken(t0 + 2 * interval_60);
    broken.image_error = "IDirect3DDxgiInterfaceAccess: no";
    const Result<void> refused = parts.handler->on_frame(broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "IDirect3DDxgiInterfaceAccess: no");
}

TEST(FrameArrivalHandler, AFullChannelCountsOnePerFrameAndAFailedConversionNothing) {
    HandlerParts parts;
    // Five frames, each one interval apart, are all kept, but nothing is drained in between.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(parts.offer((i + 1) * interval_60));
    }
    // Three of the five offers found the channel full, so it holds two frames. Each overflow
    // counts once, and the drain below shows that the two newest survived.
    EXPECT_EQ(parts.counters->queue_full.value(), 3u);
    EXPECT_EQ(parts.counters->stats.newest_offered_time.load(),
              static_cast<std::uint64_t>(5 * interval_60))
        << "the newest offered picture";
    EXPECT_EQ(parts.drain_times(), (std::vector<std::int64_t>{4 * interval_60, 5 * interval_60}))
        << "the full channel kept the newest pictures";
    parts.nv12->convert_error = "VideoProcessorBlt: E_FAIL";
    ASSERT_TRUE(parts.offer(6 * interval_60)) << "a conversion error is not the handler's";
    EXPECT_EQ(parts.counters->stats.newest_offered_time.load(),
              static_cast<std::uint64_t>(5 * interval_60))
        << "a picture that was never converted was not offered";
    // The failed conversion offers nothing, so neither queue_full nor newest_offered_time moves
    // and the channel stays empty.
    EXPECT_EQ(parts.counters->queue_full.value(), 3u);
    EXPECT_TRUE(parts.drain_times().empty());
    // kept reaches 6 because pacing counts the frame as kept before its conversion fails.
    EXPECT_EQ(parts.counters->stats.kept.load(), 6u);
}

TEST(FrameArrivalHandler, OverlappingInvocationsKeepEveryCount) {
    HandlerParts parts(1'000'000);  // an interval of 10: nearly every frame is kept
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int worker = 0; worker < 4; ++worker) {
        // Each worker offers times 100 units apart, interleaved with the other workers, so calls
        // overlap and their times reach the handler out of order.
        threads.emplace_back([&, worker] {
            for (int i = 0; i < 500; ++i) {
                if (!parts.offer(1'000 + (i * 4 + worker) * 100)) {
                    ++failures;
                }
                // Taking a frame out on every eighth offer keeps some offers from always finding
                // the channel full.
                if (i % 8 == 0) {
                    (void)parts.frames.receiver
                        .try_receive();  // makes room; the frame itself is not needed
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 4 workers × 500 offers = 2000. Every call counts as captured, whatever pacing and the
    // channel do with it.
    EXPECT_EQ(parts.counters->stats.captured.load(), 2000u);
}

// Runs the pull loop on the calling thread against a scripted duplicator that shares the fake
// clock. The service sender sits in a SenderSlot, and the test reads its reports from service.
struct LoopParts : CaptureParts {
    FakeDuplicator duplicator{*clock};
    media::ServiceReceiver service;
    std::shared_ptr<SenderSlot> slot;
    StopFlag stop;

    LoopParts() {
        auto channel = media::make_service_channel();
        service = std::move(channel.receiver);
        slot = std::make_shared<SenderSlot>(std::move(channel.sender));
    }

    void run(std::uint32_t fps = 60, bool keeps_gap_statistics = false) {
        DuplicationSetup setup{frames.sender,
                               counters,
                               conversion,
                               clock,
                               slot,
                               stop,
                               full_hd,
                               fps,
                               "video (DXGI duplication)",
                               keeps_gap_statistics};
        frames.sender.reset();
        // This call blocks until the loop returns, so every check made after run() sees the
        // finished state.
        duplication_loop(duplicator, std::move(setup));
        slot->clear();
    }

    // Keeps only the Stopped messages from the service channel and discards every other kind.
    std::vector<media::Stopped> stops() {
        std::vector<media::Stopped> out;
        while (auto message = service.try_receive()) {
            if (auto* stopped = std::get_if<media::Stopped>(&*message)) {
                out.push_back(*stopped);
            }
        }
        return out;
    }
};

TEST(DuplicationLoop, PacesInlineAndSkipsFramesWithoutANewPicture) {
    LoopParts parts;
    const std::int64_t t0 = 1'000'000'000;
    parts.duplicator.push_frame(t0);
    parts.duplicator.push_frame(t0 + 40'000);            // dropped: closer than I / 3
    // A frame without a new picture is released but not captured.
    parts.duplicator.push(DuplicatedFrame{0, nullptr});  // no new picture
    parts.duplicator.push_frame(t0 + interval_60);
    parts.duplicator.push(AcquireFailed{"AcquireNextFrame: device removed"});
    parts.run();
    // Three arrivals carry a picture: t0, t0 + 40'000 and t0 + interval_60. Pacing drops only the
    // middle one.
    EXPECT_EQ(parts.counters->stats.captured.load(), 3u);
    EXPECT_EQ(parts.counters->stats.kept.load(), 2u);
    EXPECT_EQ(parts.drain_times(), (std::vector<std::int64_t>{t0, t0 + interval_60}));
    // The four acquired frames include the one without a picture. The failed acquire has nothing
    // to release.
    EXPECT_EQ(parts.duplicator.released(), 4u) << "every acquired frame is released";
    // The acquire failure ends the loop with exactly one Stopped report, which carries the label
    // from the setup and the error text.
    EXPECT_EQ(parts.stops(), (std::vector<media::Stopped>{{"video (DXGI duplication)",
                                                           "AcquireNextFrame: device removed"}}));
    EXPECT_EQ(parts.counters->stats.longest_gap_us.load(), 0u) << "no gap statistics here";
}

TEST(DuplicationLoop, AGrabbingDuplicationMeasuresTheGapsBetweenTheFramesItTakes) {
    LoopParts parts;
    const std::int64_t t0 = 1'000'000'000;
    const std::int64_t early = t0 + interval_60 + 40'000;  // dropped by the pacing, yet captured
    // 20'000'000 units × 100 ns = 2 s.
    const std::int64_t after_hole = early + 20'000'000;    // 2 s later: the capture stalled
    parts.duplicator.push_frame(t0);
    parts.duplicator.push_frame(t0 + interval_60);
    parts.duplicator.push_frame(early);
    parts.duplicator.push(DuplicatedFrame{0, nullptr});  // no new picture: no time to measure
    parts.duplicator.push_frame(after_hole);
    parts.duplicator.push_frame(after_hole + interval_60);
    parts.duplicator.push(AcquireFailed{"X connection lost"});
    parts.run(60, /*keeps_gap_statistics=*/true);
    const media::CaptureStats& stats = parts.counters->stats;
    // All five frames with a picture count as captured. Pacing drops only early, which comes
    // 40'000 units after the previous frame.
    EXPECT_EQ(stats.captured.load(), 5u);
    EXPECT_EQ(stats.kept.load(), 4u);
    // Gaps are measured between captured frames, including the one pacing drops: interval_60,
    // 40'000, 20'000'000 and interval_60 units. The largest, 20'000'000, is 2'000'000 µs.
    EXPECT_EQ(stats.longest_gap_us.load(), 2'000'000u);
    EXPECT_EQ(stats.gaps_over_50ms.load(), 1u) << "only the hole is over 50 ms";
    EXPECT_EQ(stats.last_capture_time.load(), static_cast<std::uint64_t>(after_hole + interval_60));
    EXPECT_EQ(stats.newest_offered_time.load(),
              static_cast<std::uint64_t>(after_hole + interval_60));
}

TEST(DuplicationLoop, TheLongestConversionIsMeasured) {
    LoopParts parts;
    std::vector<std::int64_t> takes{1'200, 2'300, 700};
    // Each conversion advances the fake clock by the next amount on the list, so the loop times
    // 1'200, 2'300 and 700 and keeps the largest.
    parts.nv12->while_converting = [&] {
        parts.clock->advance(takes.front());
        takes.erase(takes.begin());
    };
    const std::int64_t t0 = 1'000'000'000;
    for (int frame = 0; frame < 3; ++frame) {
        parts.duplicator.push_frame(t0 + frame * interval_60);
    }
    parts.duplicator.push(AcquireFailed{"X connection lost"});
    parts.run();
    EXPECT_EQ(parts.counters->stats.longest_conversion_us.load(), 2'300u);
}

TEST(DuplicationLoop, AFailingReopenRetriesEveryQuarterSecondUntilStop) {
    LoopParts parts;
    // No reopen result is scripted, so each of the five lost accesses leads to a reopen that
    // fails.
    for (int i = 0; i < 5; ++i) {
        parts.duplicator.push(AccessLost{});
    }
    // Stop is set after the fifth acquire, so the fifth reopen and its sleep still happen before
    // the loop sees the flag.
    parts.duplicator.after_acquire = [&] {
        if (parts.duplicator.acquires() == 5) {
            parts.stop.set();
        }
    };
    parts.run();
    EXPECT_EQ(parts.duplicator.reopens(), 5u);
    // Each failed reopen is followed by a sleep of 250'000 µs on the fake clock, a quarter second.
    EXPECT_EQ(parts.clock->sleeps(), std::vector<std::int64_t>(5, 250'000));
    // A loop that ends by the stop flag sends no Stopped report.
    EXPECT_TRUE(parts.stops().empty());
}

TEST(DuplicationLoop, AReopenAtTheSameSizeGoesOnAndANewSizeStopsOnce) {
    LoopParts parts;
    parts.duplicator.push(AccessLost{});
    // A reopen at the same size lets the loop go on, so the frame at 5'000'000 is delivered.
    parts.duplicator.reopen_results.push_back(full_hd);
    parts.duplicator.push_frame(5'000'000);
    parts.duplicator.push(AccessLost{});
    // A reopen at 2560×1440 ends the loop with one report, so the frame at 6'000'000 is never
    // delivered.
    parts.duplicator.reopen_results.push_back(Size{2560, 1440});
    parts.duplicator.push_frame(6'000'000);
    parts.run();
    EXPECT_EQ(parts.drain_times(), std::vector<std::int64_t>{5'000'000});
    EXPECT_EQ(
        parts.stops(),
        (std::vector<media::Stopped>{{"video (DXGI duplication)", "display resolution changed"}}));
}

TEST(DuplicationLoop, StopDuringAcquireEndsAfterItReturnsAndReportsNothing) {
    LoopParts parts;
    // The flag is set while the first acquire is in progress, so the failure that acquire returns
    // is dropped without a report.
    parts.duplicator.after_acquire = [&] { parts.stop.set(); };
    parts.duplicator.push(AcquireFailed{"AcquireNextFrame: E_FAIL"});
    parts.run();
    EXPECT_EQ(parts.duplicator.acquires(), 1u);
    EXPECT_TRUE(parts.stops().empty()) << "an error met after the stop flag is not a stop report";

    LoopParts stopped;
    // A flag that is already set ends the loop before its first acquire.
    stopped.stop.set();
    stopped.run();
    EXPECT_EQ(stopped.duplicator.acquires(), 0u);
}

TEST(DuplicationLoop, AClosedFrameChannelEndsQuietly) {
    LoopParts parts;
    // With the receiver closed, sending the first frame fails and ends the loop. That frame is
    // still released, and the second one is never acquired.
    parts.frames.receiver.close();
    parts.duplicator.push_frame(7'000'000);
    parts.duplicator.push_frame(8'000'000);
    parts.run();
    EXPECT_EQ(parts.duplicator.acquires(), 1u);
    EXPECT_EQ(parts.duplicator.released(), 1u);
    EXPECT_TRUE(parts.stops().empty());
}

}  // namespace
}  // namespace nurvo::video
