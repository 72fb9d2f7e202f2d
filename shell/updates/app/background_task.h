#pragma once
// The background task in the running program: `background_loop` on the thread "nurvo-updates",
// started by set-up and stopped at exit, with the system's clocks and a sleep that wakes when
// the task is told to stop.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "service/threads.h"
#include "shell/app.h"
#include "shell/updates/logic.h"

namespace nurvo::updates {

inline constexpr std::string_view thread_name = "nurvo-updates";

// Raised once; sleeps end when it rises.
class StopSignal {
  public:
    void raise();
    bool raised() const;
    // Waits `duration`, ending early when raised or, looked at every quarter second, when
    // `stop` says so (the service's stop flag has no way to wake anyone).
    void wait(std::chrono::seconds duration, const std::function<bool()>& stop);

  private:
    mutable std::mutex mutex_;
    std::condition_variable raised_changed_;
    bool raised_ = false;
};

// The steady clock, the system's UTC clock, and sleeps on a stop signal.
class SystemClock final : public Clock {
  public:
    explicit SystemClock(std::shared_ptr<StopSignal> signal = std::make_shared<StopSignal>())
        : signal_(std::move(signal)) {}
    std::chrono::steady_clock::time_point now() override;
    std::int64_t utc_ms() override;
    void sleep(std::chrono::seconds duration, const std::function<bool()>& stop) override;

  private:
    std::shared_ptr<StopSignal> signal_;
};

class BackgroundTask {
  public:
    // Starts the loop over `updates` with the application's host; the thread's start failure
    // as a text.
    static Result<std::shared_ptr<BackgroundTask>> start(
        const std::weak_ptr<app::App>& app, std::shared_ptr<Updates> updates,
        std::filesystem::path data_dir,
        const service::ThreadStarter& start_thread = service::start_named_thread);
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask();

    // Raises the stop signal and waits up to `limit` for the loop to end. A loop still inside a
    // check's transfer then is let go: the process is ending, and nothing waits for it.
    void stop(std::chrono::milliseconds limit = std::chrono::seconds(2));

  private:
    BackgroundTask() = default;

    std::shared_ptr<StopSignal> signal_ = std::make_shared<StopSignal>();
    std::thread thread_;
    std::future<void> ended_;
};

}  // namespace nurvo::updates
