#pragma once
// A desktop duplication for tests: each acquire takes the next scripted outcome (and moves the
// fake clock by the time it waited); reopen answers from its own script.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "media/video/duplication_loop.h"
#include "media/video/testing/fake_clock.h"
#include "media/video/testing/fake_nv12_backend.h"

namespace nurvo::video::testing {

class FakeDuplicator final : public Duplicator {
  public:
    explicit FakeDuplicator(FakeClock& clock) : clock_(clock) {}

    // Scripted outcomes; when they run out every acquire times out.
    void push(AcquireOutcome outcome) { outcomes_.push_back(std::move(outcome)); }
    // A new desktop picture presented at `time_100ns`.
    void push_frame(std::int64_t time_100ns);
    std::deque<Result<Size>> reopen_results;  // when empty, reopen fails
    // Called after each acquire (a test raises the stop flag here, as if during the wait).
    std::function<void()> after_acquire;

    AcquireOutcome acquire(std::uint32_t timeout_ms) override;
    void release_frame() override { ++released_; }
    Result<Size> reopen() override;

    std::size_t acquires() const { return acquires_; }
    std::size_t released() const { return released_; }
    std::size_t reopens() const { return reopens_; }

  private:
    FakeClock& clock_;
    std::deque<AcquireOutcome> outcomes_;
    std::deque<FakeSourceImage> images_;  // the pictures of the frames handed out
    std::size_t acquires_ = 0;
    std::size_t released_ = 0;
    std::size_t reopens_ = 0;
};

}  // namespace nurvo::video::testing
