#pragma once
// What a push-style capture does with each frame the system offers (a frame-arrived event):
// gap statistics, following the content size, pacing to the target rate, conversion to NV12 and
// the hand-over to the encode loop. Invocations may overlap: the content size, the pacer and the
// conversion each have a lock of their own, taken one at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/pacing/frame_pacer.h"
#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/capture_counters.h"
#include "media/video/engine_clock.h"
#include "media/video/geometry.h"
#include "media/video/nv12_conversion.h"

namespace nurvo::video {

// One frame as the system offers it.
class ArrivingFrame {
  public:
    virtual ~ArrivingFrame() = default;
    // Capture time in 100-nanosecond units of the capture clock.
    virtual std::int64_t time_100ns() const = 0;
    virtual Size content_size() const = 0;
    // The picture, asked for only for frames the pacing keeps; valid while the frame lives.
    virtual Result<const SourceImage*> image() = 0;

  protected:
    ArrivingFrame() = default;
    ArrivingFrame(const ArrivingFrame&) = default;
    ArrivingFrame& operator=(const ArrivingFrame&) = default;
    ArrivingFrame(ArrivingFrame&&) noexcept = default;
    ArrivingFrame& operator=(ArrivingFrame&&) noexcept = default;
};

// Remakes the system's frame buffers for a new content size.
using RecreateBuffers = std::function<Result<void>(Size content)>;

struct FrameArrivalSetup {
    media::FrameSender frames;
    std::shared_ptr<CaptureCounters> counters;
    std::shared_ptr<Nv12Conversion> conversion;
    std::shared_ptr<EngineClock> clock;  // times the conversion
    RecreateBuffers recreate;
    Size source;  // the buffers' first size
    std::uint32_t fps = 0;
};

class FrameArrivalHandler {
  public:
    explicit FrameArrivalHandler(FrameArrivalSetup setup);

    // Handles one frame. Fails only when recreating the buffers or reaching the picture fails;
    // a failed conversion loses the frame without a word.
    Result<void> on_frame(ArrivingFrame& frame);

  private:
    FrameArrivalSetup setup_;
    std::mutex size_mutex_;
    Size content_;
    std::mutex pacer_mutex_;
    pacing::FramePacer pacer_;
};

// Notes a frame captured at `t` (100-nanosecond units) in the gap statistics: the longest gap
// since the previous captured frame and the count of gaps over 50 ms. Times that do not increase
// only replace the last capture time.
void record_capture_gap(media::CaptureStats& stats, std::int64_t t) noexcept;

// One frame interval in 100-nanosecond units: 10,000,000 / max(fps, 1).
std::int64_t frame_interval_100ns(std::uint32_t fps) noexcept;

}  // namespace nurvo::video
