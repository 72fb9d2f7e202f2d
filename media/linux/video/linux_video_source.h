#pragma once
// The video source of the Linux stand-in: X11 capture, libswscale NV12 and libx264 on the
// threaded video source. Each start reads DISPLAY and makes its own X connection; a start that
// fails or gives up waiting cuts that connection's socket, so a late set-up on a frozen server
// ends at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/config/enums.h"
#include "core/gpu/encoder_plan.h"
#include "media/linux/video/capture_display.h"
#include "media/linux/video/x264_encoder.h"
#include "media/video/capture_target.h"
#include "media/video/threaded_video_source.h"
#include "media/video/video_source.h"

namespace nurvo::media {

inline constexpr std::string_view linux_initial_status = "X11 + libx264 (starting)";

struct LinuxVideoSourceOptions {
    std::chrono::milliseconds start_wait{10'000};
    std::int64_t report_period_us = 60'000'000;  // statistics lines
    X264Options encoder;
    std::uint64_t frame_limit = 0;  // a recording of a set length; 0: until stopped
};

class LinuxVideoSource final : public video::VideoSource {
  public:
    LinuxVideoSource(gpu::EncoderPlan plan, video::CaptureTarget target,
                     config::CaptureBackend backend, LinuxVideoSourceOptions options = {});
    LinuxVideoSource(const LinuxVideoSource&) = delete;
    LinuxVideoSource& operator=(const LinuxVideoSource&) = delete;
    ~LinuxVideoSource() override;

    Result<void> start(ServiceSender sender) override;
    void stop() override;
    std::string describe() const override;
    std::optional<std::int64_t> newest_capture_us() const override;

  private:
    // What the start hands to the run it makes.
    struct NextRun {
        std::mutex mutex;
        std::optional<std::string> display;
        std::shared_ptr<SocketShutdown> socket;
    };

    std::shared_ptr<NextRun> next_;
    std::unique_ptr<video::ThreadedVideoSource> source_;
};

}  // namespace nurvo::media
