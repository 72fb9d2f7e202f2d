#pragma once
// Keeps accepted frames on a fixed grid of one frame interval. Works in whatever time unit the
// interval is given in. No lock inside: the owner serialises calls.

#include <cstdint>
#include <optional>

namespace nurvo::pacing {

class FramePacer {
  public:
    // `interval` is the target frame interval (below 1 counts as 1); `tolerance` is how early a
    // frame may come before its grid point and still count for it.
    FramePacer(std::int64_t interval, std::int64_t tolerance) noexcept;

    // Accepts the frame at time `t` or drops it.
    bool accept(std::int64_t t) noexcept;

    std::optional<std::int64_t> due() const noexcept { return due_; }
    std::optional<std::int64_t> last_accepted() const noexcept { return last_accepted_; }
    std::optional<std::int64_t> first_seen() const noexcept { return first_seen_; }
    std::int64_t interval() const noexcept { return interval_; }
    std::int64_t tolerance() const noexcept { return tolerance_; }
    std::uint64_t offered() const noexcept { return offered_; }
    std::uint64_t accepted() const noexcept { return accepted_; }

  private:
    std::optional<std::int64_t> due_;
    std::optional<std::int64_t> last_accepted_;
    std::optional<std::int64_t> first_seen_;
    std::int64_t interval_ = 1;
    std::int64_t tolerance_ = 0;
    std::uint64_t offered_ = 0;
    std::uint64_t accepted_ = 0;
};

}  // namespace nurvo::pacing
