/*
 * Guards the run's sender slot, phase and report with one mutex, so sending, emptying the slot,
 * reporting and giving up never interleave.
 */
#include "media/audio/track_run.h"

namespace nurvo::audio {

bool TrackRun::send(media::CaptureMessage&& message) {
    // The lock is held through try_send, so once take_sender or a time-out has emptied the slot,
    // no send is still in flight.
    std::lock_guard lock(mutex_);
    return sender_.has_value() &&
           sender_->try_send(std::move(message)) == channel::SendStatus::sent;
}

void TrackRun::take_sender() noexcept {
    // Declared before the lock, so the taken sender is destroyed only after the mutex is released.
    std::optional<media::ServiceSender> taken;
    std::lock_guard lock(mutex_);
    taken.swap(sender_);
}

bool TrackRun::report(const Result<void>& result) {
    {
        std::lock_guard lock(mutex_);
        // A report after a time-out, or a second report, is refused.
        if (phase_ != Phase::waiting) {
            return false;
        }
        phase_ = Phase::reported;
        report_ = result;
        if (!result) {
            sender_.reset();  // a failed start keeps no sender alive
        }
    }
    reported_.notify_all();
    return true;
}

Result<void> TrackRun::wait_for_report(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    if (reported_.wait_for(lock, timeout, [&] { return report_.has_value(); })) {
        return *report_;
    }
    // Set under the same lock the report checks, so a report arriving later sees abandoned and
    // returns false.
    phase_ = Phase::abandoned;
    sender_.reset();
    request_stop();
    return fail(std::string(start_timeout_text), ErrorKind::timed_out);
}

bool TrackRun::abandoned() const {
    std::lock_guard lock(mutex_);
    return phase_ == Phase::abandoned;
}

}  // namespace nurvo::audio
