/*
 * Builds the capture room's guarded state, each lock with its rank. It sizes the ring from the
 * settings and hands the shared parts to the pump. The ring starts with zero limits until
 * size_ring runs. The parts held through shared_ptr stay alive as long as the pump keeps its
 * links.
 */
#include "service/capture/recorder_state.h"

#include "service/capture/ring_limits.h"

namespace nurvo::service::capture {

RecorderState::RecorderState()
    : replay_ring_(
          std::make_shared<Guarded<ring::ReplayRing>>(LockRank::ring, ring::ReplayRing(0, 0))),
      capture_stopped_(std::make_shared<std::atomic<bool>>(false)),
      session_(std::make_shared<Guarded<SessionRecording>>(LockRank::session)),
      audio_track_names_(std::make_shared<Guarded<TrackNames>>(LockRank::audio_track_names)),
      track_names_ready_(std::make_shared<std::atomic<bool>>(false)),
      pipeline_(LockRank::pipeline),
      last_encoder_plan_(LockRank::last_encoder_plan),
      capture_failure_us_(LockRank::alone),
      moment_markers_(LockRank::alone),
      buffer_mode_(LockRank::buffer_mode, BufferMode::automatic) {}

void RecorderState::size_ring(const config::Config& settings) {
    const RingLimits limits = ring_limits(settings);
    replay_ring_->with([&](auto& ring) {
        // The window arrives in another integer type and is cast to the signed microseconds that
        // set_limits takes.
        ring.set_limits(static_cast<std::int64_t>(limits.window_us), limits.budget_bytes);
    });
}

pipeline::PumpLinks RecorderState::pump_links(const RecorderSources& sources) const {
    // The values follow PumpLinks' field order. The last error, the subscribers and the file
    // creator come from the sources, and the rest come from this state.
    return pipeline::PumpLinks{
        replay_ring_,       sources.last_error, capture_stopped_,    session_,
        audio_track_names_, track_names_ready_, sources.subscribers, sources.create_file};
}

}  // namespace nurvo::service::capture
