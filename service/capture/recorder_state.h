#pragma once
// The capture room's guarded state: the replay ring, the running pipeline, the session slot,
// the buffer mode, the moment markers and the capture flags, each behind a lock of its own
// (ranks in lock_rank.h) or an atomic. The Recorder owns it and hands it to the pipeline, which
// shares the pump's part of it with the pump thread (pump_links); nothing else in the product
// reaches it. Tests look inside through tests/recorder_access.h.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/config/config.h"
#include "core/gpu/encoder_plan.h"
#include "core/ring/moment_markers.h"
#include "core/ring/replay_ring.h"
#include "service/capture/pump.h"
#include "service/capture/recorder_sources.h"
#include "service/capture/state.h"
#include "service/guarded.h"

namespace nurvo::service::capture {

class RecorderState {
  public:
    // An empty ring without limits (the Recorder sizes it), no pipeline, no session, the mode
    // automatic.
    RecorderState();
    RecorderState(const RecorderState&) = delete;
    RecorderState& operator=(const RecorderState&) = delete;

    Guarded<ring::ReplayRing>& replay_ring() noexcept { return *replay_ring_; }
    Guarded<SessionRecording>& session() noexcept { return *session_; }
    Guarded<TrackNames>& audio_track_names() noexcept { return *audio_track_names_; }
    std::atomic<bool>& capture_stopped() noexcept { return *capture_stopped_; }
    std::atomic<bool>& track_names_ready() noexcept { return *track_names_ready_; }
    Guarded<std::optional<Pipeline>>& pipeline() noexcept { return pipeline_; }
    Guarded<std::optional<gpu::EncoderPlan>>& last_encoder_plan() noexcept {
        return last_encoder_plan_;
    }
    Guarded<std::optional<std::uint64_t>>& capture_failure_us() noexcept {
        return capture_failure_us_;
    }
    Guarded<ring::MomentMarkers>& moment_markers() noexcept { return moment_markers_; }
    Guarded<BufferMode>& buffer_mode() noexcept { return buffer_mode_; }
    std::atomic<bool>& no_encoder() noexcept { return no_encoder_; }

    // Gives the ring the limits (its window and byte budget) of `settings`, trimmed at once.
    void size_ring(const config::Config& settings);
    // What the pump thread shares with the room: the ring, the session slot, the track names
    // and the flags, with the error, subscribers and file creator of `sources`.
    pipeline::PumpLinks pump_links(const RecorderSources& sources) const;

  private:
    // Shared with the pump thread.
    const std::shared_ptr<Guarded<ring::ReplayRing>> replay_ring_;
    const std::shared_ptr<std::atomic<bool>> capture_stopped_;
    const std::shared_ptr<Guarded<SessionRecording>> session_;
    const std::shared_ptr<Guarded<TrackNames>> audio_track_names_;
    const std::shared_ptr<std::atomic<bool>> track_names_ready_;

    Guarded<std::optional<Pipeline>> pipeline_;
    Guarded<std::optional<gpu::EncoderPlan>> last_encoder_plan_;
    Guarded<std::optional<std::uint64_t>> capture_failure_us_;
    Guarded<ring::MomentMarkers> moment_markers_;
    Guarded<BufferMode> buffer_mode_;
    std::atomic<bool> no_encoder_{false};
};

}  // namespace nurvo::service::capture
