/*
 * Runs the per-frame path of a push capture. Each arriving frame first updates the gap statistics,
 * then is checked against the last known content size, then goes through the pacer. Only a frame
 * the pacer keeps has its picture fetched, converted to NV12 and offered to the frame channel. The
 * size state and the pacer state each have their own mutex, so overlapping calls wait on each
 * other only for the step they share.
 */
#include "media/video/frame_arrival_handler.h"

#include <algorithm>

namespace nurvo::video {

// Integer division, so a rate that does not divide 10,000,000 rounds the interval down; 0 fps
// counts as 1 and gives 10,000,000.
std::int64_t frame_interval_100ns(std::uint32_t fps) noexcept {
    return static_cast<std::int64_t>(10'000'000u / std::max(fps, 1u));
}

FrameArrivalHandler::FrameArrivalHandler(FrameArrivalSetup setup)
    : setup_(std::move(setup)),
      content_(setup_.source),
      pacer_(frame_interval_100ns(setup_.fps), frame_interval_100ns(setup_.fps) / 2) {}

void record_capture_gap(media::CaptureStats& stats, std::int64_t t) noexcept {
    const auto previous =
        static_cast<std::int64_t>(stats.last_capture_time.replace(static_cast<std::uint64_t>(t)));
    // A stored time of 0 means no frame was seen yet, so the first frame records no gap.
    if (previous == 0 || t <= previous) {
        return;
    }
    // 100-nanosecond units divided by 10 give microseconds: a gap of 600,000 units is 60,000 µs
    // and counts as over 50 ms.
    const std::int64_t gap_us = (t - previous) / 10;
    stats.longest_gap_us.raise_to(static_cast<std::uint64_t>(gap_us));
    if (gap_us > 50'000) {
        stats.gaps_over_50ms.add(1);
    }
}

Result<void> FrameArrivalHandler::on_frame(ArrivingFrame& frame) {
    const std::int64_t t = frame.time_100ns();
    record_capture_gap(setup_.counters->stats, t);

    const Size size = frame.content_size();
    {
        std::lock_guard lock(size_mutex_);
        if (size != content_) {
            // The buffers come in the new size from the next frame on; this one is dropped.
            content_ = size;
            // The size check comes before pacing, so a frame that changes the size is neither
            // counted as captured nor judged by the pacer.
            return setup_.recreate(size);
        }
    }

    media::CaptureStats& stats = setup_.counters->stats;
    {
        std::lock_guard lock(pacer_mutex_);
        const bool accepted = pacer_.accept(t);
        // Every frame that reaches the pacer counts as captured, whether it is kept or not.
        stats.captured.add(1);
        if (!accepted) {
            return {};
        }
        stats.kept.add(1);
    }

    Result<const SourceImage*> image = frame.image();
    if (!image) {
        return fail(image.error());
    }
    // The conversion time is clamped at zero below, in case the injected clock reads lower the
    // second time.
    const std::int64_t started = setup_.clock->now_micros();
    Result<std::shared_ptr<media::FrameTexture>> converted =
        setup_.conversion->convert(**image, size);
    const std::int64_t elapsed = setup_.clock->now_micros() - started;
    stats.longest_conversion_us.raise_to(
        static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0)));
    // A failed conversion is not returned as an error; the frame is simply not offered, and its
    // conversion time has already been recorded.
    if (converted) {
        stats.newest_offered_time.raise_to(static_cast<std::uint64_t>(t));
        media::offer_frame(setup_.frames, media::CapturedFrame{std::move(*converted), t},
                           setup_.counters->queue_full);
    }
    return {};
}

}  // namespace nurvo::video
