/*
 * Keeps marker times in insertion order. Spacing is checked against the last marker only. The
 * horizon is measured back from each new marker, and a cap limits the count. in_range_ms reads the
 * markers out as millisecond offsets from a window start.
 */
#include "core/ring/moment_markers.h"

#include <algorithm>

#include "core/support/ticks.h"

namespace nurvo::ring {

bool MomentMarkers::add(std::int64_t time_us) {
    if (!markers_us_.empty()) {
        // The difference is taken in int128, so two extreme int64 times cannot overflow it. The
        // check is two-sided because a new marker may come before the last one.
        const int128 distance_us = int128{time_us} - markers_us_.back();
        if (distance_us < min_spacing_us && distance_us > -min_spacing_us) {
            return false;
        }
    }
    markers_us_.push_back(time_us);
    std::erase_if(markers_us_,
                  [&](std::int64_t marker_us) { return int128{time_us} - marker_us > horizon_us; });
    if (markers_us_.size() > max_markers) {
        // Over the cap, the earliest inserted markers go, whatever their times.
        markers_us_.erase(
            markers_us_.begin(),
            markers_us_.begin() + static_cast<std::ptrdiff_t>(markers_us_.size() - max_markers));
    }
    return true;
}

std::vector<std::int64_t> MomentMarkers::in_range_ms(std::int64_t start_us,
                                                     std::int64_t end_us) const {
    std::vector<std::int64_t> result;
    for (const std::int64_t marker_us : markers_us_) {
        if (start_us <= marker_us && marker_us <= end_us) {
            // Unsigned difference: exact for any pair with start <= marker.
            const std::uint64_t offset_us =
                static_cast<std::uint64_t>(marker_us) - static_cast<std::uint64_t>(start_us);
            // Division truncates, so 1,999 µs after the start gives 1 ms.
            result.push_back(static_cast<std::int64_t>(offset_us / 1000));
        }
    }
    // Sorting is needed because storage is in insertion order. Capping after the sort keeps the
    // earliest offsets.
    std::sort(result.begin(), result.end());
    if (result.size() > max_markers) {
        result.resize(max_markers);
    }
    return result;
}

}  // namespace nurvo::ring
