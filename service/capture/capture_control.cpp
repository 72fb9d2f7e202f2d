// The Recorder's capture primitives and the manual controls of the replay buffer.
#include <mutex>

#include "core/log/log.h"
#include "service/capture/buffer.h"
#include "service/capture/pipeline.h"
#include "service/capture/recorder.h"

namespace nurvo::service::capture {

Result<void> Recorder::start_capture(video::CaptureTarget target) {
    // Each primitive holds capture_control_ for its whole start or stop, so follow and the manual
    // controls never interleave.
    std::lock_guard control(capture_control_);
    return pipeline::start(state_, sources_, std::move(target));
}

void Recorder::stop_capture() {
    std::lock_guard control(capture_control_);
    pipeline::stop(state_);
    // Stopping also empties the replay ring; restart_capture keeps it.
    state_.replay_ring().with([](auto& ring) { ring.clear(); });
}

void Recorder::restart_capture(video::CaptureTarget target) {
    std::lock_guard control(capture_control_);
    pipeline::stop(state_);
    // No failure time: the next pass tries again at once.
    if (Result<void> started = pipeline::start(state_, sources_, std::move(target)); !started) {
        NURVO_LOG_ERROR(pipeline::log_target, "capture restart failed: {}",
                        started.error().message);
    }
}

Result<void> Recorder::start_buffer() {
    // The mode is stored before the start, and stays on even if the start fails.
    state_.buffer_mode().replace(BufferMode::on);
    const config::Config copy = sources_.settings();
    const video::CaptureTarget target = buffer::capture_target(copy, sources_.detected_game());
    return start_capture(target);
}

void Recorder::pause_buffer() {
    state_.buffer_mode().replace(BufferMode::paused);
    // With a session open, only the mode changes.
    if (session_open()) {
        return;  // capture keeps running for the recording
    }
    stop_capture();
    NURVO_LOG_INFO(buffer::log_target, "buffer paused");
}

void Recorder::resume_auto() {
    state_.buffer_mode().replace(BufferMode::automatic);
    // Runs a pass at once rather than waiting for the loop.
    sources_.detection_pass();
}

std::string_view Recorder::state_word() {
    // Order matters: a session outranks buffering, and paused shows only when nothing captures.
    if (session_open()) {
        return "recording";
    }
    if (capturing()) {
        return "buffering";
    }
    if (state_.buffer_mode().copy() == BufferMode::paused) {
        return "paused";
    }
    return "idle";
}

}  // namespace nurvo::service::capture
