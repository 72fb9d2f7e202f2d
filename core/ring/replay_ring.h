#pragma once
// The replay buffer: the last stretch of encoded video and audio, kept as segments that each begin
// at a video keyframe, bounded by a time window and a byte budget. No locks inside: the owner
// serialises every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/media_types/media_packet.h"

namespace nurvo::ring {

// The packets from one keyframe up to the next, with the audio that joined them.
struct RingSegment {
    std::vector<MediaPacket> video;  // arrival order; the first is the opening keyframe
    std::vector<MediaPacket> audio;  // every track, arrival order
    std::int64_t start_us = 0;       // pts of the opening keyframe
    std::uint64_t bytes = 0;         // payload bytes of both lists
};

// Largest pts + duration over the segment's packets; its start when it holds none.
std::int64_t segment_end_us(const RingSegment& segment) noexcept;

class ReplayRing {
  public:
    ReplayRing(std::int64_t window_us, std::uint64_t budget_bytes) noexcept;

    // Stream formats, kept by the owner; `clear` leaves them alone.
    std::vector<TrackAudioFormat> audio_formats;
    std::optional<VideoFormat> video_format;

    // Adds one packet (a keyframe opens a segment, other packets join the segment that covers
    // them), then trims. Packets with no segment to join are counted in `dropped`.
    void push(MediaPacket packet);

    // Replaces the time window and the byte budget, then trims to them.
    void set_limits(std::int64_t window_us, std::uint64_t budget_bytes);

    // End of the newest content: `segment_end_us` of the newest segment; 0 when empty.
    std::int64_t newest_end_us() const noexcept;

    // Newest end minus the oldest segment's start; 0 when empty.
    std::int64_t buffered_span_us() const noexcept;

    // Drops every segment. Counters and formats stay.
    void clear() noexcept;

    // Appends copies of segments [first, first + count) to `out`, oldest first; the packets share
    // their payloads with the ring's. Positions beyond the ring are ignored.
    void clone_segments(std::size_t first, std::size_t count, std::vector<RingSegment>& out) const;

    std::int64_t window_us() const noexcept { return window_us_; }
    std::uint64_t budget_bytes() const noexcept { return budget_bytes_; }
    const std::deque<RingSegment>& segments() const noexcept { return segments_; }
    std::uint64_t total_bytes() const noexcept { return total_bytes_; }
    std::uint64_t evicted() const noexcept { return evicted_; }
    std::uint64_t dropped() const noexcept { return dropped_; }

  private:
    void append_to(RingSegment& segment, MediaPacket&& packet);
    // Evicts oldest segments while the segments after the oldest still span the window, or while
    // the bytes exceed the budget; never the last segment.
    void trim();

    std::int64_t window_us_ = 0;
    std::uint64_t budget_bytes_ = 0;
    std::deque<RingSegment> segments_;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t evicted_ = 0;
    std::uint64_t dropped_ = 0;
    // `segment_end_us` of the newest segment, kept as packets join it (they are only appended).
    std::int64_t newest_end_us_ = 0;
};

}  // namespace nurvo::ring
