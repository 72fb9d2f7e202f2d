/*
 * ThreadedVideoSource runs a caller-given capture function on its own thread, and start waits up
 * to start_wait_ for that function's first report. Each start builds a fresh Run (stop flag,
 * sender slot, counters) and a StartReport, and hands both to the thread through
 * CaptureRun::Shared; run_ keeps the current Run, so stop, destruction and newest_capture_us can
 * reach it. A new start, a failed or timed-out start, stop and destruction all call end on the
 * run. Only stop joins the thread; otherwise it is detached to notice its flag. Status text lives
 * in its own shared object, so describe works across runs.
 */
#include "media/video/threaded_video_source.h"

#include <condition_variable>
#include <optional>
#include <system_error>

#include "core/os/thread_name.h"

namespace nurvo::video {

// The start report: one result from the capture thread to the waiting start. Taking it and
// giving up waiting happen under one lock, so a report is either seen by start or refused.
struct StartReport {
    std::mutex mutex;
    std::condition_variable changed;
    // Cleared by take; deliver refuses from then on.
    bool waiting = true;
    // Set when the CaptureRun is destroyed, so a capture that ends without reporting wakes start
    // at once.
    bool closed = false;
    std::optional<Result<void>> result;

    // False when start no longer waits.
    bool deliver(Result<void> report) {
        {
            std::lock_guard lock(mutex);
            if (!waiting || closed) {
                return false;
            }
            result = std::move(report);
        }
        changed.notify_all();
        return true;
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        changed.notify_all();
    }

    // The report, or none after `wait` or a close without one; start waits no more afterwards.
    std::optional<Result<void>> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex);
        // Wakes on a delivered result, on close, or after wait; with neither a result nor a close,
        // result stays empty and start treats it as a time-out.
        changed.wait_for(lock, wait, [&] { return result.has_value() || closed; });
        // Cleared under the same lock as the check, so a deliver racing with the time-out either
        // lands first and is returned, or comes later and is refused.
        waiting = false;
        return std::move(result);
    }
};

struct CaptureRun::Shared {
    StopFlag stop;
    std::shared_ptr<SenderSlot> service;
    std::shared_ptr<CaptureCounters> counters;
    std::function<void(std::string)> set_status;
    std::shared_ptr<StartReport> report;
};

CaptureRun::CaptureRun(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

CaptureRun::~CaptureRun() {
    // If the capture function returns success without ever reporting, this close wakes start,
    // which then returns the time-out error at once.
    shared_->report->close();
}

const StopFlag& CaptureRun::stop() const noexcept {
    return shared_->stop;
}

const std::shared_ptr<SenderSlot>& CaptureRun::service() const noexcept {
    return shared_->service;
}

const std::shared_ptr<CaptureCounters>& CaptureRun::counters() const noexcept {
    return shared_->counters;
}

void CaptureRun::set_status(std::string text) const {
    shared_->set_status(std::move(text));
}

// A second call does not deliver again; it only tells whether the run is still wanted, that is,
// whether its stop flag is unset.
bool CaptureRun::report_started() {
    if (reported_) {
        return !shared_->stop.is_set();
    }
    reported_ = true;
    return shared_->report->deliver({});
}

// Refused after any earlier report, so an error after a successful start goes to the service
// instead of to start.
bool CaptureRun::report_failure(const Error& error) {
    if (reported_) {
        return false;
    }
    reported_ = true;
    return shared_->report->deliver(fail(error));
}

ThreadedVideoSource::ThreadedVideoSource(std::string initial_status, RunCapture run_capture,
                                         std::chrono::milliseconds start_wait)
    : status_(std::make_shared<Status>()),
      run_capture_(std::move(run_capture)),
      start_wait_(start_wait) {
    status_->text = std::move(initial_status);
}

// No join here, so destruction never blocks on a capture that is slow to see its flag.
ThreadedVideoSource::~ThreadedVideoSource() {
    std::lock_guard lock(mutex_);
    if (run_) {
        run_->end();
    }
    if (thread_.joinable()) {
        thread_.detach();  // it ends by itself at its next look at the flag
    }
}

Result<void> ThreadedVideoSource::start(media::ServiceSender sender) {
    auto report = std::make_shared<StartReport>();
    auto run =
        std::make_shared<Run>(Run{StopFlag{}, std::make_shared<SenderSlot>(std::move(sender)),
                                  std::make_shared<CaptureCounters>()});
    auto shared = std::make_shared<CaptureRun::Shared>();
    shared->stop = run->stop;
    shared->service = run->service;
    shared->counters = run->counters;
    // Captures status_ by shared pointer, so a detached thread that outlives the source can still
    // set its text.
    shared->set_status = [status = status_](std::string text) {
        std::lock_guard lock(status->mutex);
        status->text = std::move(text);
    };
    shared->report = report;

    {
        std::lock_guard lock(mutex_);
        if (run_) {
            run_->end();  // an earlier run still going never sends alongside this one
        }
        if (thread_.joinable()) {
            thread_.detach();
        }
        // std::thread throws system_error when no thread can be made; the new run is ended, and
        // run_ keeps the run it had before this start.
        try {
            thread_ = std::thread([shared, run_capture = run_capture_]() mutable {
                os::set_current_thread_name(video_thread_name);
                CaptureRun capture(std::move(shared));
                Result<void> result = run_capture(capture);
                // Done if the capture succeeded, or if a start still waiting took its failure.
                if (result || capture.report_failure(result.error())) {
                    return;
                }
                // Ended by itself after a successful start: tell the service, unless a stop is
                // under way (then the slot is empty or about to be).
                if (!capture.stop().is_set()) {
                    capture.service()->send(media::Stopped{"video", result.error().message});
                }
            });
        } catch (const std::system_error& error) {
            run->end();
            return fail(error.what());
        }
        // run_ is replaced only once the thread exists.
        run_ = run;
    }

    // Waits outside mutex_, so stop can end the run from another thread meanwhile.
    std::optional<Result<void>> reported = report->take(start_wait_);
    if (reported && *reported) {
        return {};
    }
    // A failure or time-out ends the run, so the start that gave up leaves no capture sending.
    run->end();
    if (reported) {
        return fail(reported->error());
    }
    return fail(std::string(start_timed_out_message));
}

void ThreadedVideoSource::stop() {
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        run = run_;
        // The thread is taken out under the lock and joined outside it, so mutex_ is never held
        // while waiting for the capture thread.
        thread = std::move(thread_);
    }
    if (run) {
        run->end();
    }
    if (thread.joinable()) {
        thread.join();
    }
}

std::optional<std::int64_t> ThreadedVideoSource::newest_capture_us() const {
    std::shared_ptr<CaptureCounters> counters;
    {
        std::lock_guard lock(mutex_);
        if (!run_) {
            return std::nullopt;
        }
        counters = run_->counters;
    }
    const std::uint64_t time = counters->stats.newest_offered_time.load();
    // Zero means nothing has been offered yet; otherwise 100 ns units are divided by 10, e.g.
    // 123'456'789 gives 12'345'678 µs.
    if (time == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(time / 10);
}

std::string ThreadedVideoSource::describe() const {
    std::lock_guard lock(status_->mutex);
    return status_->text;
}

}  // namespace nurvo::video
