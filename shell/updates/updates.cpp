/*
 * Keeps the update state that several threads share: the pending update, the status and the busy
 * flag, each behind its own mutex. begin_check and end_check let only one check run at a time, and
 * take_pending hands a stored update out once.
 */
#include "shell/updates/updates.h"

namespace nurvo::updates {

Updates::Updates(UpdatesConfig config)
    : config_(std::move(config)), status_(initial_status(config_.has_key, config_.flavour_key)) {}

UpdateStatus Updates::stored_status() const {
    const std::lock_guard lock(status_mutex_);
    return status_;
}

std::optional<PendingUpdate> Updates::take_pending() {
    const std::lock_guard lock(pending_mutex_);
    // Leaves pending_ empty, so a second take returns none until put_pending stores another
    // update.
    return std::exchange(pending_, std::nullopt);
}

void Updates::put_pending(PendingUpdate update) {
    const std::lock_guard lock(pending_mutex_);
    pending_ = std::move(update);
}

bool Updates::has_pending() const {
    const std::lock_guard lock(pending_mutex_);
    return pending_.has_value();
}

bool Updates::pending_version_is(const std::string& version) const {
    const std::lock_guard lock(pending_mutex_);
    return pending_ && pending_->release.version == version;
}

bool Updates::begin_check(UpdateStatus& status_out) {
    const std::lock_guard busy(busy_mutex_);
    if (busy_) {
        // Reads the status while busy_mutex_ is still held, which keeps the busy-then-status lock
        // order.
        status_out = stored_status();
        return false;
    }
    busy_ = true;
    return true;
}

void Updates::end_check() {
    const std::lock_guard busy(busy_mutex_);
    busy_ = false;
}

}  // namespace nurvo::updates
