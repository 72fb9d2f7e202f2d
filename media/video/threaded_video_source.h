#pragma once
// The video source every platform uses: each start runs the platform's capture on a thread of
// its own, `nurvo-video`, and waits for it to report that the capture runs.
//
// Each start makes a fresh run: a stop flag, a report channel of capacity 1 and a sender slot
// through which every thread of the run sends. A start that fails or gives up waiting raises
// its run's flag and empties its slot before returning, so a late success finds nobody waiting
// and tears itself down, sending nothing. Stopping empties the slot, raises the flag and joins;
// destroying the source does the same without joining.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/support/result.h"
#include "media/video/capture_counters.h"
#include "media/video/run_signals.h"
#include "media/video/video_source.h"

namespace nurvo::video {

// What the platform's capture sees of its run.
class CaptureRun {
  public:
    struct Shared;

    explicit CaptureRun(std::shared_ptr<Shared> shared);
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;
    CaptureRun(CaptureRun&&) = delete;
    CaptureRun& operator=(CaptureRun&&) = delete;
    // A run that never reported closes the report, so start stops waiting at once.
    ~CaptureRun();

    const StopFlag& stop() const noexcept;
    // The run's way to the service; empty once the run is stopped or its start gave up.
    const std::shared_ptr<SenderSlot>& service() const noexcept;
    // The run's counters, which the source reads while the run goes on.
    const std::shared_ptr<CaptureCounters>& counters() const noexcept;
    // Replaces the source's status text.
    void set_status(std::string text) const;
    // Tells the waiting start that the capture runs. False when nobody waits any more (the start
    // gave up): the capture then tears itself down and returns without sending anything.
    bool report_started();

    // Hands a set-up failure to the waiting start; false when nobody waits or the run had
    // already reported. Used by the capture thread's body.
    bool report_failure(const Error& error);

  private:
    std::shared_ptr<Shared> shared_;
    bool reported_ = false;
};

// Sets up the capture, reports it started, then runs it until it ends; runs on `nurvo-video`.
// An error before the report fails the start; one after it is sent as `Stopped`.
using RunCapture = std::function<Result<void>(CaptureRun& run)>;

inline constexpr std::string_view video_thread_name = "nurvo-video";

class ThreadedVideoSource final : public VideoSource {
  public:
    ThreadedVideoSource(std::string initial_status, RunCapture run_capture,
                        std::chrono::milliseconds start_wait = std::chrono::seconds(10));
    ThreadedVideoSource(const ThreadedVideoSource&) = delete;
    ThreadedVideoSource& operator=(const ThreadedVideoSource&) = delete;
    ThreadedVideoSource(ThreadedVideoSource&&) = delete;
    ThreadedVideoSource& operator=(ThreadedVideoSource&&) = delete;
    ~ThreadedVideoSource() override;

    Result<void> start(media::ServiceSender sender) override;
    void stop() override;
    std::string describe() const override;
    // From the running run's counters.
    std::optional<std::int64_t> newest_capture_us() const override;

  private:
    struct Status {
        mutable std::mutex mutex;
        std::string text;
    };
    struct Run {
        StopFlag stop;
        std::shared_ptr<SenderSlot> service;
        std::shared_ptr<CaptureCounters> counters;

        void end() const {
            service->clear();
            stop.set();
        }
    };

    std::shared_ptr<Status> status_;
    RunCapture run_capture_;
    std::chrono::milliseconds start_wait_;
    mutable std::mutex mutex_;  // guards run_ and thread_, never held while waiting
    std::shared_ptr<Run> run_;
    std::thread thread_;
};

inline constexpr std::string_view start_timed_out_message =
    "video pipeline did not start within 10 s";

}  // namespace nurvo::video
