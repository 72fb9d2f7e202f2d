#pragma once
// The re-encode's plan: picture size, frame rate and bitrates that fit a range into a byte
// limit, and the texts of the limits.

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/support/result.h"

namespace nurvo::exporter {

struct TranscodePlan {
    std::uint32_t width = 0;  // even when scaled
    std::uint32_t height = 0;
    std::uint32_t frame_rate = 0;     // whole frames per second, 1 to 60
    std::uint32_t video_bitrate = 0;  // bits per second
    std::uint32_t audio_bitrate = 0;  // 128,000, 96,000 or 64,000

    bool operator==(const TranscodePlan&) const = default;
};

// What the plan needs of the source's first video track.
struct SourceVideo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_rate = 0;  // whole frames per second
};

// Frames per second from a track's table: samples x timescale / duration, rounded; 60 when the
// duration is 0.
std::uint32_t source_frame_rate(std::uint64_t sample_count, std::uint32_t timescale,
                                std::uint64_t media_duration) noexcept;

// The plan for `duration_ms` of the source within `limit` bytes, or "This range is too long to
// fit in {} MB. Trim it to {} s or less." when the video budget falls under 250,000 bit/s.
Result<TranscodePlan> plan_transcode(std::uint64_t limit, std::uint64_t duration_ms,
                                     const SourceVideo& source);

// The picture, rate and video bitrate for a video budget of `video` bit/s (steps after the
// too-long check).
TranscodePlan plan_for_video_budget(double video, std::uint32_t audio_bitrate,
                                    const SourceVideo& source);

// One dimension of decoded frames: the requested value when the decoder adds fewer than 16
// rows or columns for alignment (1088 for 1080), else what it decoded; rounded down to even.
std::uint32_t decoded_extent(std::uint32_t requested, std::uint32_t decoded) noexcept;

// Frame-rate reduction on a grid of whole frame durations (times in 100 ns units): a decoded
// frame at t is kept unless t + half a frame is still before the next slot.
class FrameSlots {
  public:
    FrameSlots(std::uint32_t frame_rate, std::int64_t start) noexcept
        : frame_duration_(10'000'000 / std::max<std::uint32_t>(frame_rate, 1)), next_(start) {}
    std::int64_t frame_duration() const noexcept { return frame_duration_; }
    // True (and the slot taken) when the frame at `t` is kept.
    bool take(std::int64_t t) noexcept {
        if (t + frame_duration_ / 2 < next_) {
            return false;
        }
        next_ = std::max(next_, t) + frame_duration_;
        return true;
    }

  private:
    std::int64_t frame_duration_;
    std::int64_t next_;
};

// The second attempt's video bitrate after a first one of `size` bytes.
std::uint32_t retry_bitrate(std::uint32_t bitrate, std::uint64_t limit,
                            std::uint64_t size) noexcept;

// "The encoder produced {size} MB (limit {limit} MB). Try a shorter range."
std::string over_limit_text(std::uint64_t size, std::uint64_t limit);

// "{width}×{height} · {fps} fps"
std::string plan_detail(const TranscodePlan& plan);

}  // namespace nurvo::exporter
