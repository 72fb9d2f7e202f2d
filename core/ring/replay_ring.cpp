/*
 * Keeps the replay buffer as a deque of keyframe-led segments. push routes each packet to a
 * segment while keeping total_bytes_ and newest_end_us_ current. trim then evicts from the oldest
 * end, after every push and every set_limits. clone_segments copies a run of segments out, and
 * clear empties the ring.
 */
#include "core/ring/replay_ring.h"

#include <algorithm>
#include <utility>

#include "core/support/ticks.h"

namespace nurvo::ring {
namespace {

// pts + duration without signed overflow.
std::int64_t packet_end_us(const MediaPacket& packet) noexcept {
    return saturate_i64(int128{packet.pts_us} + packet.duration_us);
}

}  // namespace

std::int64_t segment_end_us(const RingSegment& segment) noexcept {
    // A segment with no packets ends where it starts.
    if (segment.video.empty() && segment.audio.empty()) {
        return segment.start_us;
    }
    // Starts from the lowest int64, so the first packet end replaces it.
    std::int64_t end_us = std::numeric_limits<std::int64_t>::min();
    for (const MediaPacket& packet : segment.video) {
        end_us = std::max(end_us, packet_end_us(packet));
    }
    for (const MediaPacket& packet : segment.audio) {
        end_us = std::max(end_us, packet_end_us(packet));
    }
    return end_us;
}

ReplayRing::ReplayRing(std::int64_t window, std::uint64_t budget) noexcept
    : window_us_(window), budget_bytes_(budget) {}

void ReplayRing::set_limits(std::int64_t window_us, std::uint64_t budget_bytes) {
    window_us_ = window_us;
    budget_bytes_ = budget_bytes;
    trim();
}

void ReplayRing::append_to(RingSegment& segment, MediaPacket&& packet) {
    const std::uint64_t size = packet.size_bytes();
    // Only a packet joining the newest segment moves newest_end_us_. Late audio that joins an
    // older segment leaves it alone, matching segment_end_us of the newest segment.
    const bool joins_newest = &segment == &segments_.back();
    if (joins_newest) {
        // Taking the max keeps the largest end over every packet, as segment_end_us would compute
        // it.
        newest_end_us_ = std::max(newest_end_us_, packet_end_us(packet));
    }
    auto& list = packet.kind == PacketKind::audio ? segment.audio : segment.video;
    list.push_back(std::move(packet));
    segment.bytes += size;
    total_bytes_ += size;
}

void ReplayRing::push(MediaPacket packet) {
    if (packet.kind == PacketKind::audio) {
        // Newest segment first: audio normally belongs there; a late packet joins the older
        // segment that covers it.
        const auto covering = std::find_if(
            segments_.rbegin(), segments_.rend(),
            [&](const RingSegment& segment) { return segment.start_us <= packet.pts_us; });
        if (covering == segments_.rend()) {
            // Audio earlier than every segment's start has nowhere to go.
            ++dropped_;
        } else {
            append_to(*covering, std::move(packet));
        }
    } else if (packet.keyframe) {
        // A keyframe is not routed through append_to. newest_end_us_ must reset to this packet's
        // end rather than take the max with the previous segment's end.
        const std::uint64_t size = packet.size_bytes();
        RingSegment& segment = segments_.emplace_back();
        segment.start_us = packet.pts_us;
        segment.bytes = size;
        // The previous segment's lengths are the best guess of this one's, so the lists grow
        // once instead of by doubling.
        if (segments_.size() > 1) {
            const RingSegment& previous = segments_[segments_.size() - 2];
            segment.video.reserve(previous.video.size());
            segment.audio.reserve(previous.audio.size());
        }
        newest_end_us_ = packet_end_us(packet);
        segment.video.push_back(std::move(packet));
        total_bytes_ += size;
    } else if (segments_.empty()) {
        // Non-key video with no keyframe before it has no segment to open or join.
        ++dropped_;
    } else {
        append_to(segments_.back(), std::move(packet));
    }
    // Trims after every push, including ones that dropped the packet.
    trim();
}

void ReplayRing::trim() {
    if (segments_.empty()) {
        return;
    }
    const std::int64_t end_us = newest_end_us_;
    // The loop stops at one segment, so the newest is never evicted.
    while (segments_.size() >= 2) {
        const std::int64_t second_start_us = segments_[1].start_us;
        // The oldest segment may go only if the rest still covers the window. With window 10 s,
        // end 25 s and the second segment starting at 14 s, the rest spans 11 s, so the oldest is
        // evicted.
        const bool within_window = int128{end_us} - second_start_us < window_us_;
        // Over budget, eviction goes on even when the rest no longer covers the window.
        if (within_window && total_bytes_ <= budget_bytes_) {
            return;
        }
        total_bytes_ -= segments_.front().bytes;
        ++evicted_;
        segments_.pop_front();
    }
}

std::int64_t ReplayRing::newest_end_us() const noexcept {
    // An empty ring reports 0 whatever the field holds.
    return segments_.empty() ? 0 : newest_end_us_;
}

std::int64_t ReplayRing::buffered_span_us() const noexcept {
    if (segments_.empty()) {
        return 0;
    }
    return saturate_i64(int128{newest_end_us_} - segments_.front().start_us);
}

void ReplayRing::clear() noexcept {
    segments_.clear();
    total_bytes_ = 0;
    newest_end_us_ = 0;
}

void ReplayRing::clone_segments(std::size_t first, std::size_t count,
                                std::vector<RingSegment>& out) const {
    if (first >= segments_.size()) {
        return;
    }
    // count is clamped to the segments left: with 5 segments, first 3 and count 10, end becomes 5.
    const std::size_t end = first + std::min(count, segments_.size() - first);
    out.reserve(out.size() + (end - first));
    for (std::size_t index = first; index < end; ++index) {
        out.push_back(segments_[index]);
    }
}

}  // namespace nurvo::ring
