#pragma once
// One capture run, walked the same way on every platform: the device, the refresh limit, the
// capture backend, the output size, the NV12 converter, the encoder, the status, frame
// delivery, the start report, the encode loop and the tear-down. The platform binds the device,
// backend, converter, encoder and delivery; the session calls them in that order and owns what
// they hand back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/gpu/encoder_plan.h"
#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/async_encoder.h"
#include "media/video/capture_counters.h"
#include "media/video/capture_target.h"
#include "media/video/engine_clock.h"
#include "media/video/geometry.h"
#include "media/video/nv12_conversion.h"
#include "media/video/run_signals.h"
#include "media/video/status_text.h"
#include "media/video/threaded_video_source.h"

namespace nurvo::video {

struct OpenedBackend {
    std::string_view name;  // "X11 SHM", "WGC", …; names the capture in the status
    Size source;            // the size of the pictures it captures
};

struct OpenedEncoder {
    std::unique_ptr<AsyncH264Encoder> encoder;
    std::string description;  // the encoder's part of the status
};

// What a delivery needs to hand converted frames to the encode loop.
struct DeliveryStart {
    media::FrameSender frames;
    std::shared_ptr<CaptureCounters> counters;
    std::shared_ptr<Nv12Conversion> conversion;
    std::shared_ptr<EngineClock> clock;
    std::shared_ptr<SenderSlot> service;
    StopFlag stop;  // raised when the delivery is finished
    Size source;
    std::uint32_t fps = 0;
    std::optional<std::uint32_t> refresh;  // the monitor's refresh rate, when known
};

// Captured frames being delivered into the frame channel.
class FrameDelivery {
  public:
    virtual ~FrameDelivery() = default;
    // Ends the delivery, raising its stop flag in whatever order its ending needs; when it
    // returns no frame is sent any more.
    virtual void finish() = 0;

  protected:
    FrameDelivery() = default;
    FrameDelivery(const FrameDelivery&) = default;
    FrameDelivery& operator=(const FrameDelivery&) = default;
    FrameDelivery(FrameDelivery&&) noexcept = default;
    FrameDelivery& operator=(FrameDelivery&&) noexcept = default;
};

// The platform's half of a capture run. The binding keeps the device and backend it opens for
// as long as it lives, so it outlives everything the session made from them.
class CaptureBinding {
  public:
    virtual ~CaptureBinding() = default;
    // Opens what the capture runs on and finds the target's monitor; that monitor's refresh
    // rate as the system reports it (none when it reports none).
    virtual Result<std::optional<std::uint32_t>> open_device(CaptureNotes& notes) = 0;
    // Opens the capture backend for `plan`, already limited to the monitor's refresh rate.
    virtual Result<OpenedBackend> open_backend(const gpu::EncoderPlan& plan,
                                               CaptureNotes& notes) = 0;
    // The conversion backend from the source's pictures to NV12 frames of `output`.
    virtual Result<std::unique_ptr<Nv12Backend>> open_converter(Size output,
                                                                const gpu::EncoderPlan& plan) = 0;
    virtual Result<OpenedEncoder> open_encoder(Size output, const gpu::EncoderPlan& plan) = 0;
    // Starts delivering frames; its failure text says what could not start.
    virtual Result<std::unique_ptr<FrameDelivery>> start_delivery(DeliveryStart start) = 0;

  protected:
    CaptureBinding() = default;
    CaptureBinding(const CaptureBinding&) = default;
    CaptureBinding& operator=(const CaptureBinding&) = default;
    CaptureBinding(CaptureBinding&&) noexcept = default;
    CaptureBinding& operator=(CaptureBinding&&) noexcept = default;
};

struct CaptureSessionSettings {
    gpu::EncoderPlan plan;
    CaptureTarget target;
    std::int64_t report_period_us = 60'000'000;  // statistics lines
    std::string_view log_target;
    std::uint64_t frame_limit = 0;  // 0: none (see EncodeLoopSettings)
};

// Runs one capture on the calling thread (`nurvo-video`) until it is stopped or fails. An error
// before the start report fails the start.
Result<void> run_capture_session(CaptureRun& run, CaptureBinding& binding,
                                 const CaptureSessionSettings& settings,
                                 const std::shared_ptr<EngineClock>& clock);

}  // namespace nurvo::video
