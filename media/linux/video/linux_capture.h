#pragma once
// One capture run of the Linux stand-in, on `nurvo-video`: X connection, target monitor,
// refresh limit, capture backend ("X11 SHM" or "X11 Composite"), output size, NV12 converter,
// libx264 encoder, status, the capture thread `nurvo-x11`, the start report, the encode loop
// and the tear-down.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/enums.h"
#include "core/gpu/encoder_plan.h"
#include "core/support/result.h"
#include "media/linux/video/capture_display.h"
#include "media/linux/video/x264_encoder.h"
#include "media/video/capture_target.h"
#include "media/video/threaded_video_source.h"

namespace nurvo::media {

inline constexpr std::string_view linux_video_log_target = "nurvo_media::linux::video";
inline constexpr std::string_view x11_thread_name = "nurvo-x11";
inline constexpr std::string_view shm_backend_name = "X11 SHM";
inline constexpr std::string_view composite_backend_name = "X11 Composite";
inline constexpr std::string_view shm_source_text = "video (X11 SHM)";
inline constexpr std::string_view no_composite_message = "the X server has no Composite extension";

struct LinuxCaptureRequest {
    gpu::EncoderPlan plan;
    video::CaptureTarget target;
    config::CaptureBackend backend = config::CaptureBackend::automatic;
    std::optional<std::string> display;  // DISPLAY when the run started
    std::int64_t report_period_us = 60'000'000;
    X264Options encoder;
    std::shared_ptr<SocketShutdown> socket;  // lets the starter cut the run's X socket
    std::uint64_t frame_limit = 0;           // 0: none (see EncodeLoopSettings)
};

Result<void> run_linux_capture(video::CaptureRun& run, const LinuxCaptureRequest& request);

}  // namespace nurvo::media
