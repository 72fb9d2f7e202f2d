/*
 * Packs the plan, target, backend and options into one capture request held by the run function of
 * a threaded video source. Each start records DISPLAY and a fresh socket shutdown in the shared
 * NextRun under its mutex, and the run copies both into its request before calling
 * run_linux_capture. A start that fails shuts that run's socket down. Stop, describe and
 * newest_capture_us only forward to the threaded source.
 */
#include "media/linux/video/linux_video_source.h"

#include <cstdlib>

#include "media/linux/video/linux_capture.h"

namespace nurvo::media {

LinuxVideoSource::LinuxVideoSource(gpu::EncoderPlan plan, video::CaptureTarget target,
                                   config::CaptureBackend backend, LinuxVideoSourceOptions options)
    : next_(std::make_shared<NextRun>()) {
    // Display and socket stay empty here; each start supplies its own through next_.
    LinuxCaptureRequest request{std::move(plan), std::move(target),        backend,
                                std::nullopt,    options.report_period_us, options.encoder,
                                nullptr,         options.frame_limit};
    source_ = std::make_unique<video::ThreadedVideoSource>(
        std::string(linux_initial_status),
        [request = std::move(request), next = next_](video::CaptureRun& run) mutable {
            {
                // The thread starts at once within its start, so this is that start's hand-over.
                std::lock_guard lock(next->mutex);
                request.display = next->display;
                request.socket = next->socket;
            }
            return run_linux_capture(run, request);
        },
        options.start_wait);
}

LinuxVideoSource::~LinuxVideoSource() = default;

Result<void> LinuxVideoSource::start(ServiceSender sender) {
    // A new shutdown object per start, so cutting one run's socket leaves any later run's
    // connection alone.
    auto socket = std::make_shared<SocketShutdown>();
    {
        std::lock_guard lock(next_->mutex);
        const char* display = std::getenv("DISPLAY");
        next_->display = display != nullptr ? std::optional<std::string>(display) : std::nullopt;
        next_->socket = socket;
    }
    Result<void> started = source_->start(std::move(sender));
    if (!started) {
        // The run may still be setting up on this socket, so cutting it ends that set-up at once.
        socket->shut_down();
    }
    return started;
}

void LinuxVideoSource::stop() {
    source_->stop();
}

std::string LinuxVideoSource::describe() const {
    return source_->describe();
}

std::optional<std::int64_t> LinuxVideoSource::newest_capture_us() const {
    return source_->newest_capture_us();
}

}  // namespace nurvo::media
