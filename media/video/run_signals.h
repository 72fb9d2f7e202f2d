#pragma once
// What every thread of one capture run shares: its stop flag and the slot through which it
// sends to the service. Stopping a run empties the slot first, so nothing is sent once a stop
// has begun, then raises the flag.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "media/capture/capture_message.h"

namespace nurvo::video {

// A shared stop flag; copies share one flag.
class StopFlag {
  public:
    StopFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    void set() const noexcept { flag_->store(true, std::memory_order_relaxed); }
    bool is_set() const noexcept { return flag_->load(std::memory_order_relaxed); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The run's service sender behind a lock. Sends hold the lock, so once `clear` returns no send
// is under way and none will succeed.
class SenderSlot {
  public:
    explicit SenderSlot(media::ServiceSender sender) : sender_(std::move(sender)) {}

    channel::SendStatus send(media::CaptureMessage&& message) {
        std::lock_guard lock(mutex_);
        if (!sender_) {
            return channel::SendStatus::receiver_gone;
        }
        return sender_->try_send(std::move(message));
    }

    void clear() noexcept {
        std::optional<media::ServiceSender> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(sender_);
    }

  private:
    std::mutex mutex_;
    std::optional<media::ServiceSender> sender_;
};

}  // namespace nurvo::video
