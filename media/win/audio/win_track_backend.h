#pragma once
// The audio track backend on Windows: COM and Media Foundation started on each track thread,
// WASAPI sources, the Media Foundation AAC encoder, the performance counter.

#include <cstdint>
#include <memory>

#include "media/audio/track_backend.h"

namespace nurvo::audio {

// The performance counter in µs: the clock of every audio timestamp and of the platform's
// now_micros.
std::int64_t qpc_micros() noexcept;

}  // namespace nurvo::audio

namespace nurvo::media {

std::shared_ptr<audio::TrackBackend> make_windows_track_backend();

}  // namespace nurvo::media
