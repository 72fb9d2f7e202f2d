#pragma once
// What one start of an audio track shares with the thread it starts: the run's own stop flag,
// the slot through which the thread reaches the service channel, and the start report.
//
// The thread never holds the sender itself: whoever empties the slot (a timed-out start, a
// stop, a newer start, the track's destruction) knows that nothing is sent after that.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/support/result.h"
#include "media/capture/capture_message.h"

namespace nurvo::audio {

class TrackRun {
  public:
    explicit TrackRun(media::ServiceSender sender) : sender_(std::move(sender)) {}

    bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    // Sends through the slot; false when the slot is empty or the receiver is gone (then the
    // message is dropped).
    bool send(media::CaptureMessage&& message);
    // Empties the slot, dropping the sender.
    void take_sender() noexcept;

    // From the thread: hands the start result to the waiting start. False when the start has
    // already given up waiting.
    bool report(const Result<void>& result);
    // From the start: waits at most `timeout` for the report. On time-out the run is given up:
    // the slot is emptied and the stop flag set.
    Result<void> wait_for_report(std::chrono::steady_clock::duration timeout);
    // True once the start has given up waiting.
    bool abandoned() const;

  private:
    enum class Phase { waiting, reported, abandoned };

    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable reported_;
    std::optional<media::ServiceSender> sender_;
    Phase phase_ = Phase::waiting;
    std::optional<Result<void>> report_;
};

// The text of a start that gave up waiting.
inline constexpr std::string_view start_timeout_text = "audio did not start within 5 s";

}  // namespace nurvo::audio
