/*
 * Declares the Windows video source and the options it is built with. The class owns one threaded
 * video source, and start, stop, describe and newest_capture_us all pass straight through to it.
 */
#pragma once
// The video source on Windows: the threaded video source running one Windows capture per start.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/enums.h"
#include "core/gpu/encoder_plan.h"
#include "media/video/capture_target.h"
#include "media/video/threaded_video_source.h"
#include "media/video/video_source.h"

namespace nurvo::video {

// The status the threaded source reports before the first capture run has said anything.
inline constexpr std::string_view windows_initial_status = "WGC + Media Foundation (starting)";

struct WindowsVideoSourceOptions {
    // Passed to the threaded source as its start wait: 10'000 ms is 10 seconds.
    std::chrono::milliseconds start_wait{10'000};
    // Copied into the capture request: 60'000'000 microseconds is one report a minute.
    std::int64_t report_period_us = 60'000'000;
    std::function<void(HANDLE)> thread_witness;  // see WindowsCaptureRequest
};

class WindowsVideoSource final : public VideoSource {
  public:
    WindowsVideoSource(gpu::EncoderPlan plan, CaptureTarget target, config::CaptureBackend backend,
                       WindowsVideoSourceOptions options = {});
    WindowsVideoSource(const WindowsVideoSource&) = delete;
    WindowsVideoSource& operator=(const WindowsVideoSource&) = delete;
    ~WindowsVideoSource() override;

    Result<void> start(media::ServiceSender sender) override;
    void stop() override;
    std::string describe() const override;
    std::optional<std::int64_t> newest_capture_us() const override;

  private:
    // Built in the constructor and never replaced.
    std::unique_ptr<ThreadedVideoSource> source_;
};

}  // namespace nurvo::video
