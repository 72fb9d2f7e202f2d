#pragma once
// The moments the user marks while the buffer runs, on the packet clock. No lock inside.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nurvo::ring {

class MomentMarkers {
  public:
    static constexpr std::int64_t min_spacing_us = 500'000;
    static constexpr std::int64_t horizon_us = 43'200'000'000;  // 12 hours
    static constexpr std::size_t max_markers = 500;

    // Adds a marker at `time_us`; false (and nothing changes) when it lies within
    // `min_spacing_us` of the last one. Markers older than the horizon before it, and the oldest
    // beyond `max_markers`, are dropped.
    bool add(std::int64_t time_us);

    // Markers m with start_us <= m <= end_us as whole milliseconds after start_us, ascending, at
    // most `max_markers`.
    std::vector<std::int64_t> in_range_ms(std::int64_t start_us, std::int64_t end_us) const;

    std::size_t size() const noexcept { return markers_us_.size(); }
    std::span<const std::int64_t> markers_us() const noexcept { return markers_us_; }

  private:
    std::vector<std::int64_t> markers_us_;  // insertion order
};

}  // namespace nurvo::ring
