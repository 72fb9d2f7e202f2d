#pragma once
// The body of an audio track's thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/source_spec.h"
#include "media/audio/track_backend.h"
#include "media/audio/track_layout.h"
#include "media/audio/track_run.h"

namespace nurvo::audio {

struct TrackThreadContext {
    std::uint8_t index = 0;
    std::vector<SourceSpec> sources;
    std::uint32_t bitrate_kbps = 0;
    std::shared_ptr<TrackVolumes> volumes;
    std::shared_ptr<TrackRun> run;
    std::shared_ptr<TrackBackend> backend;
};

// Names the thread, runs the track and delivers its end: an error reaches the waiting start,
// or the service as a stop notice once the start has returned with success.
void track_thread(TrackThreadContext context);

}  // namespace nurvo::audio
