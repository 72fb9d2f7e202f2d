// The Daemon's capture primitives and the manual controls of the replay buffer.
#include <mutex>

#include "core/log/log.h"
#include "service/capture/buffer.h"
#include "service/daemon.h"
#include "service/capture/pipeline.h"

namespace nurvo::service {

namespace {

bool recording_exists(Daemon& daemon) {
    return !std::holds_alternative<session::None>(*daemon.session->lock());
}

}  // namespace

Result<void> Daemon::start_capture(video::CaptureTarget target) {
    std::lock_guard control(capture_control);
    return pipeline::start(*this, std::move(target));
}

void Daemon::stop_capture() {
    std::lock_guard control(capture_control);
    pipeline::stop(*this);
    replay_ring->lock()->clear();
}

void Daemon::restart_capture(video::CaptureTarget target) {
    std::lock_guard control(capture_control);
    pipeline::stop(*this);
    // No failure time: the next pass tries again at once.
    if (Result<void> started = pipeline::start(*this, std::move(target)); !started) {
        NURVO_LOG_ERROR(pipeline::log_target, "capture restart failed: {}",
                        started.error().message);
    }
}

Result<void> Daemon::start_buffer() {
    *buffer_mode.lock() = BufferMode::on;
    const config::Config copy = settings();
    // The detection lock is released before capture starts.
    const video::CaptureTarget target = [&] {
        auto locked = detection.lock();
        return buffer::capture_target(copy, locked->current);
    }();
    return start_capture(target);
}

void Daemon::pause_buffer() {
    *buffer_mode.lock() = BufferMode::paused;
    if (recording_exists(*this)) {
        return;  // capture keeps running for the recording
    }
    stop_capture();
    NURVO_LOG_INFO(buffer::log_target, "buffer paused");
}

void Daemon::resume_auto() {
    *buffer_mode.lock() = BufferMode::automatic;
    buffer::tick(*this);
}

std::string_view Daemon::state_word() {
    if (recording_exists(*this)) {
        return "recording";
    }
    if (pipeline.lock()->has_value()) {
        return "buffering";
    }
    if (buffer_mode.copy() == BufferMode::paused) {
        return "paused";
    }
    return "idle";
}

}  // namespace nurvo::service
