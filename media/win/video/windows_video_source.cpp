/*
 * Wraps the threaded video source so that each start runs one Windows capture. The constructor
 * packs the encoder plan, target, backend and options into one capture request, which a lambda
 * owns and hands to run_windows_capture with the run the threaded source supplies. Every public
 * method forwards to that threaded source.
 */
#include "media/win/video/windows_video_source.h"

#include "media/win/video/windows_capture.h"

namespace nurvo::video {

WindowsVideoSource::WindowsVideoSource(gpu::EncoderPlan plan, CaptureTarget target,
                                       config::CaptureBackend backend,
                                       WindowsVideoSourceOptions options) {
    // Options arrive by value, so the witness callback can be moved out of them.
    WindowsCaptureRequest request{std::move(plan), std::move(target), backend,
                                  options.report_period_us, std::move(options.thread_witness)};
    // The lambda owns the request, so each run the threaded source starts reads the same request;
    // options.start_wait goes to the threaded source.
    source_ = std::make_unique<ThreadedVideoSource>(
        std::string(windows_initial_status),
        [request = std::move(request)](CaptureRun& run) {
            return run_windows_capture(run, request);
        },
        options.start_wait);
}

WindowsVideoSource::~WindowsVideoSource() = default;

Result<void> WindowsVideoSource::start(media::ServiceSender sender) {
    return source_->start(std::move(sender));
}

void WindowsVideoSource::stop() {
    source_->stop();
}

std::string WindowsVideoSource::describe() const {
    return source_->describe();
}

std::optional<std::int64_t> WindowsVideoSource::newest_capture_us() const {
    return source_->newest_capture_us();
}

}  // namespace nurvo::video
