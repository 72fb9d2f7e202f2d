/*
 * Answers the Recorder's status and control queries over its RecorderState. Each query locks one
 * guarded part (the pipeline, the session slot, the replay ring, the moment markers or the encoder
 * plan), reads or changes it inside that lock and lets go before taking the next.
 * fill_encoder_status alone returns with its lock still held.
 */
#include "service/capture/recorder.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "core/gpu/plan.h"
#include "core/log/log.h"
#include "service/capture/clips.h"
#include "service/capture/pipeline.h"

namespace nurvo::service::capture {

namespace {

// Seconds of a session file so far: none without a session, 0 before its first video.
std::optional<double> recording_seconds(const SessionRecording& slot) {
    if (std::holds_alternative<session::None>(slot)) {
        return std::nullopt;
    }
    // A running file counts from its first keyframe to its newest video: with first 2'500'000 and
    // newest 12'500'000 microseconds, it gives 10.0 seconds.
    if (const auto* running = std::get_if<session::Running>(&slot)) {
        return static_cast<double>(running->newest_video_pts_us - running->first_keyframe_pts_us) /
               1'000'000.0;
    }
    // Any other state of the slot has no video written yet.
    return 0.0;
}

}  // namespace

Recorder::Recorder(RecorderSources sources, library::ClipLibrary& library)
    : sources_(std::move(sources)),
      library_(library),
      save_lock_(LockRank::alone),
      capture_control_(LockRank::capture_control) {
    // RecorderState builds the ring with zero limits, so the settings' window and budget are
    // applied here, before any capture.
    size_ring(sources_.settings());
}

Recorder::~Recorder() {
    // The stop runs only when a pipeline exists.
    if (capturing()) {
        stop_capture();
    }
}

bool Recorder::capturing() {
    return state_.pipeline().with([](const auto& pipeline) { return pipeline.has_value(); });
}

bool Recorder::session_open() {
    return state_.session().with(
        [](const auto& recording) { return !std::holds_alternative<session::None>(recording); });
}

std::optional<video::CaptureTarget> Recorder::running_target() {
    auto running = state_.pipeline().lock();
    if (!running->has_value()) {
        return std::nullopt;
    }
    return (*running)->target;
}

bool Recorder::set_volumes(std::uint32_t system_volume, std::uint32_t microphone_volume) {
    auto running = state_.pipeline().lock();
    if (!running->has_value()) {
        return false;
    }
    // The pipeline lock stays held, so the track list cannot change while each track gets the same
    // two volumes.
    for (const auto& track : (*running)->audio_tracks) {
        track->set_volumes(system_volume, microphone_volume);
    }
    return true;
}

void Recorder::size_ring(const config::Config& settings) {
    state_.size_ring(settings);
}

void Recorder::set_buffer_mode(BufferMode mode) {
    state_.buffer_mode().replace(mode);
}

bool Recorder::mark_moment() {
    // Each check takes its own lock in turn, and either one running is enough to mark.
    const bool pipeline_runs = capturing();
    const bool session_exists = session_open();
    if (!pipeline_runs && !session_exists) {
        NURVO_LOG_INFO(clips::log_target, "mark moment: nothing is being captured, ignored");
        return false;
    }
    // Both times are on the capture clock, so markers line up with packet times.
    std::int64_t time_us =
        state_.replay_ring().with([](const auto& ring) { return ring.newest_end_us(); });
    // A ring with no packet end yet gives 0 or less, so the platform's clock is used instead.
    if (time_us <= 0) {
        time_us = static_cast<std::int64_t>(sources_.platform->now_micros());
    }
    if (!state_.moment_markers().with([&](auto& markers) { return markers.add(time_us); })) {
        return false;  // within half a second of the last one
    }
    const std::size_t kept =
        state_.moment_markers().with([](const auto& markers) { return markers.size(); });
    NURVO_LOG_INFO(clips::log_target, "moment marked ({} kept)", kept);
    return true;
}

void Recorder::fill_capture_status(ipc::Status& status) {
    {
        // The block ends the ring lock before the pipeline lock is taken, so no two of these locks
        // are ever held together.
        auto ring = state_.replay_ring().lock();
        // For example, a span of 30'000'000 microseconds reports 30.0 seconds.
        status.buffered_seconds = static_cast<double>(ring->buffered_span_us()) / 1'000'000.0;
        status.buffer_bytes = ring->total_bytes();
        if (ring->video_format) {
            status.video =
                fmt::format("{}\u00D7{}", ring->video_format->width, ring->video_format->height);
        }
    }
    {
        auto running = state_.pipeline().lock();
        if (running->has_value()) {
            for (const auto& track : (*running)->audio_tracks) {
                status.audio.push_back(track->describe());
            }
            if ((*running)->video) {
                status.capture = (*running)->video->describe();
            }
            status.audio_tracks = static_cast<std::uint32_t>((*running)->audio_tracks.size());
        }
    }
    status.recording_seconds =
        state_.session().with([](const auto& session) { return recording_seconds(session); });
}

Recorder::EncoderPlanHold Recorder::fill_encoder_status(ipc::Status& status) {
    EncoderPlanHold plan = state_.last_encoder_plan().lock();
    if (plan->has_value()) {
        // The first dereference reaches the locked optional, the second the plan inside it.
        status.encoder = gpu::plan_summary(**plan, pipeline::fallback_labels(*sources_.platform));
    }
    status.state = std::string(state_word());
    // A relaxed load is enough, since the flag is only read for the status and orders nothing
    // else.
    if (state_.no_encoder().load(std::memory_order_relaxed)) {
        status.problem = "no_encoder";
    }
    return plan;
}

}  // namespace nurvo::service::capture
