// The threaded video source: start, its report and time-out, stop, late errors and
// destruction, with the platform's capture played by the tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/video/threaded_video_source.h"

namespace nurvo::video {
namespace {

using namespace std::chrono_literals;

// Tests run ThreadedVideoSource with inline capture functions that play the platform's capture:
// they call report_started, send notices through the run's service slot, and watch the run's stop
// flag. Latch gives one-way hand-offs between the test thread and the capture thread, so a test
// can hold the capture at a chosen point. closed_now and closes_within decide whether every sender
// of the service channel is gone, which is how the tests check that stop, a failed start and
// destruction keep no sender. short_wait is the start wait for tests that need start to time out
// quickly.
constexpr auto short_wait = 200ms;

// A one-way signal between the test and a capture thread.
class Latch {
  public:
    // The flag is set under the lock before notifying, so a waiter testing the predicate cannot
    // miss it; once open, the latch stays open.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Returns false if the limit passes first; the predicate guards against spurious wake-ups.
    bool wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return open_; });
    }
    bool is_open() {
        std::lock_guard lock(mutex_);
        return open_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Whether every sender of the service channel is gone (after what was queued).
bool closed_now(media::ServiceReceiver& receiver) {
    // Drains queued messages without blocking; only once the queue is empty does the error tell
    // whether the channel is merely empty or closed.
    for (;;) {
        auto message = receiver.try_receive();
        if (message) {
            continue;
        }
        return message.error() == channel::ReceiveError::closed;
    }
}

// Discards each message until the deadline; true once the channel reports closed, false for any
// other error such as the deadline passing.
bool closes_within(media::ServiceReceiver& receiver, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto message = receiver.receive_until(deadline);
        if (!message) {
            return message.error() == channel::ReceiveError::closed;
        }
    }
}

// Sends packets until the run is stopped, as a running capture does.
Result<void> capture_until_stopped(CaptureRun& run) {
    // Sends a notice about every millisecond, so the channel carries traffic for as long as the
    // run lives.
    while (!run.stop().is_set()) {
        run.service()->send(media::Notice{"frame"});
        std::this_thread::sleep_for(1ms);
    }
    return {};
}

TEST(ThreadedVideoSource, DescribeGivesTheInitialTextUntilThePlatformSetsOne) {
    ThreadedVideoSource source("WGC + Media Foundation (starting)", [](CaptureRun& run) {
        run.set_status("WGC (primary monitor) running");
        run.report_started();
        return capture_until_stopped(run);
    });
    EXPECT_EQ(source.describe(), "WGC + Media Foundation (starting)");
    auto channel = media::make_service_channel();
    ASSERT_TRUE(source.start(std::move(channel.sender)));
    // The status was set before report_started, so the new text is visible by the time start
    // returns success.
    EXPECT_EQ(source.describe(), "WGC (primary monitor) running");
    source.stop();
    EXPECT_TRUE(closed_now(channel.receiver)) << "stop returns with nothing left to send";
}

TEST(ThreadedVideoSource, TheNewestCaptureTimeIsTheRunningRunsNewestOfferedPicture) {
    Latch offered;
    Latch checked;
    ThreadedVideoSource source("starting", [&](CaptureRun& run) {
        run.report_started();
        // Capture-clock times in 100 ns, as the backends stamp them; the older one after the
        // newer does not move the answer back.
        run.counters()->stats.newest_offered_time.raise_to(123'456'789);
        // raise_to keeps the larger value, so after 100'000'000 the newest time stays 123'456'789.
        run.counters()->stats.newest_offered_time.raise_to(100'000'000);
        offered.open();
        checked.wait();
        return capture_until_stopped(run);
    });
    // No run has started, so there are no counters to read.
    EXPECT_EQ(source.newest_capture_us(), std::nullopt) << "before any run";
    auto channel = media::make_service_channel();
    ASSERT_TRUE(source.start(std::move(channel.sender)));
    ASSERT_TRUE(offered.wait());
    // 123'456'789 units of 100 ns, divided by 10, give 12'345'678 µs.
    EXPECT_EQ(source.newest_capture_us(), std::optional<std::int64_t>(12'345'678));
    checked.open();
    source.stop();

    // A new run starts from nothing captured.
    auto again = media::make_service_channel();
    ThreadedVideoSource fresh("starting", [&](CaptureRun& run) {
        run.report_started();
        return capture_until_stopped(run);
    });
    ASSERT_TRUE(fresh.start(std::move(again.sender)));
    // The new run's counters start at zero, which newest_capture_us reports as no time.
    EXPECT_EQ(fresh.newest_capture_us(), std::nullopt);
    fresh.stop();
}

TEST(ThreadedVideoSource, ASetUpErrorIsReturnedAndNoSenderIsKept) {
    std::string thread_name;
    ThreadedVideoSource source("starting", [&](CaptureRun&) -> Result<void> {
        return fail("D3D11CreateDevice: no device (0x887A0004)");
    });
    auto channel = media::make_service_channel();
    const Result<void> started = source.start(std::move(channel.sender));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "D3D11CreateDevice: no device (0x887A0004)");
    EXPECT_TRUE(closed_now(channel.receiver));
    // The failing capture never set a status, so the initial text remains, and stop after a failed
    // start is allowed.
    EXPECT_EQ(source.describe(), "starting");
    source.stop();
}

TEST(ThreadedVideoSource, ASlowSetUpTimesOutAndItsLateSuccessSendsNothing) {
    Latch release;
    Latch ended;
    std::atomic<bool> late_report_accepted{true};
    std::atomic<bool> first_flag_after_second_start{false};
    StopFlag first_flag;
    std::atomic<int> runs{0};
    ThreadedVideoSource source(
        "starting",
        [&](CaptureRun& run) -> Result<void> {
            // fetch_add returns the old count, so only the first run blocks and the second takes
            // the normal path.
            if (runs.fetch_add(1) == 0) {
                first_flag = run.stop();
                release.wait();
                // Read after the second start has ended this run; the second start leaves the
                // first run's flag set.
                first_flag_after_second_start = run.stop().is_set();
                // Start has already given up, so deliver finds it no longer waiting and refuses
                // the report; the late notice is then never sent.
                late_report_accepted = run.report_started();
                if (late_report_accepted) {
                    run.service()->send(media::Notice{"late"});
                }
                ended.open();
                return {};
            }
            run.report_started();
            return capture_until_stopped(run);
        },
        short_wait);

    auto first = media::make_service_channel();
    const auto before = std::chrono::steady_clock::now();
    const Result<void> started = source.start(std::move(first.sender));
    ASSERT_FALSE(started);
    // The message text names 10 s whatever start wait the source was given.
    EXPECT_EQ(started.error().message, "video pipeline did not start within 10 s");
    EXPECT_GE(std::chrono::steady_clock::now() - before, short_wait);
    EXPECT_TRUE(closed_now(first.receiver)) << "the sender is dropped when start gives up";

    auto second = media::make_service_channel();
    // The second start runs its own call of the capture function while the first is still blocked
    // in release.wait.
    ASSERT_TRUE(source.start(std::move(second.sender)));
    release.open();
    ASSERT_TRUE(ended.wait());
    EXPECT_TRUE(first_flag_after_second_start) << "a later start never clears the old flag";
    EXPECT_FALSE(late_report_accepted);
    EXPECT_TRUE(closed_now(first.receiver));
    source.stop();
    EXPECT_TRUE(closed_now(second.receiver));
}

TEST(ThreadedVideoSource, StopDuringABlockedSetUpReturnsAtItsNextStep) {
    std::atomic<int> steps{0};
    // Tests the stop flag after every 2 ms step, so a set stop flag ends the set-up within about
    // one step.
    const RunCapture slow_set_up = [&](CaptureRun& run) -> Result<void> {
        for (;;) {
            std::this_thread::sleep_for(2ms);  // one step of the set-up
            ++steps;
            if (run.stop().is_set()) {
                return fail("stopped during set-up");
            }
        }
    };
    {  // after the start gave up
        // A 20 ms start wait, so start gives up while the set-up is still looping.
        ThreadedVideoSource source("starting", slow_set_up, 20ms);
        auto channel = media::make_service_channel();
        ASSERT_FALSE(source.start(std::move(channel.sender)));
        source.stop();
        const int at_stop = steps.load();
        std::this_thread::sleep_for(20ms);
        // stop joins the capture thread, so no step can follow its return.
        EXPECT_EQ(steps.load(), at_stop) << "the set-up thread has ended";
        EXPECT_TRUE(closed_now(channel.receiver));
    }
    {  // from another thread while start waits
        steps = 0;
        ThreadedVideoSource source("starting", slow_set_up, 10s);
        auto channel = media::make_service_channel();
        Result<void> started;
        // Start runs on another thread so the test can call stop while start is waiting.
        std::thread starter([&] { started = source.start(std::move(channel.sender)); });
        // Waits until the set-up is inside its loop before stopping.
        while (steps.load() < 3) {
            std::this_thread::sleep_for(1ms);
        }
        const auto before = std::chrono::steady_clock::now();
        source.stop();
        starter.join();
        // Far below the 10 s start wait: stop sets the flag, the set-up returns its error, the
        // capture thread delivers it as a failure, and the waiting start returns it.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, "stopped during set-up");
        EXPECT_TRUE(closed_now(channel.receiver));
    }
}

TEST(ThreadedVideoSource, AnErrorAfterTheStartIsOneStopReport) {
    Latch fail_now;
    ThreadedVideoSource source("starting", [&](CaptureRun& run) -> Result<void> {
        run.report_started();
        fail_now.wait();
        return fail("encoder event: device lost");
    });
    auto channel = media::make_service_channel();
    ASSERT_TRUE(source.start(std::move(channel.sender)));
    fail_now.open();
    // An error after a successful start reaches the service as one Stopped message naming video.
    auto message = channel.receiver.receive_for(10s);
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<media::Stopped>(*message),
              (media::Stopped{"video", "encoder event: device lost"}));
    source.stop();
    EXPECT_TRUE(closed_now(channel.receiver)) << "exactly one message";
}

TEST(ThreadedVideoSource, AnErrorMetAfterStopIsNotReported) {
    ThreadedVideoSource source("starting", [](CaptureRun& run) -> Result<void> {
        run.report_started();
        while (!run.stop().is_set()) {
            std::this_thread::sleep_for(1ms);
        }
        // This failure comes after stop: report_failure refuses because a report was already made,
        // and the set stop flag suppresses the Stopped message.
        return fail("daemon stopped listening");
    });
    auto channel = media::make_service_channel();
    ASSERT_TRUE(source.start(std::move(channel.sender)));
    source.stop();
    EXPECT_TRUE(closed_now(channel.receiver));
}

TEST(ThreadedVideoSource, ADestroyedSourceSendsNothingMore) {
    auto channel = media::make_service_channel();
    {
        auto source = std::make_unique<ThreadedVideoSource>("starting", [](CaptureRun& run) {
            run.report_started();
            return capture_until_stopped(run);
        });
        ASSERT_TRUE(source->start(std::move(channel.sender)));
        // One notice confirms the capture is sending before the source is destroyed.
        ASSERT_TRUE(channel.receiver.receive_for(10s)) << "it runs";
    }
    // The slot was emptied at destruction: whatever was queued drains, then the channel closes.
    EXPECT_TRUE(closes_within(channel.receiver, 10s));
}

}  // namespace
}  // namespace nurvo::video
