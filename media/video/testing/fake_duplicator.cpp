/*
 * Each acquire pops the front scripted outcome, and the counters of acquires, releases and reopens
 * let tests check how the loop drove the duplicator.
 */
#include "media/video/testing/fake_duplicator.h"

namespace nurvo::video::testing {

void FakeDuplicator::push_frame(std::int64_t time_100ns) {
    // A deque keeps earlier images where they are when one is added, so the pointer stored in each
    // queued frame stays valid.
    images_.emplace_back(static_cast<std::uint64_t>(time_100ns));
    outcomes_.push_back(DuplicatedFrame{time_100ns, &images_.back()});
}

AcquireOutcome FakeDuplicator::acquire(std::uint32_t timeout_ms) {
    ++acquires_;
    AcquireOutcome outcome = AcquireTimedOut{};
    if (!outcomes_.empty()) {
        outcome = std::move(outcomes_.front());
        outcomes_.pop_front();
    }
    if (std::holds_alternative<AcquireTimedOut>(outcome)) {
        // Only a timeout costs time: the clock moves by the whole wait, so 16 ms becomes 16'000
        // µs.
        clock_.advance(std::int64_t{timeout_ms} * 1000);
    }
    if (after_acquire) {
        after_acquire();
    }
    return outcome;
}

Result<Size> FakeDuplicator::reopen() {
    ++reopens_;
    if (reopen_results.empty()) {
        return fail("DuplicateOutput: access denied");
    }
    Result<Size> result = std::move(reopen_results.front());
    reopen_results.pop_front();
    return result;
}

}  // namespace nurvo::video::testing
