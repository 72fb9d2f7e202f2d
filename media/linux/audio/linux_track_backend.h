#pragma once
// The audio track backend of the Linux stand-in: PulseAudio sources, libavcodec's AAC, the
// monotonic clock.

#include <memory>

#include "media/audio/track_backend.h"

namespace nurvo::media {

std::shared_ptr<audio::TrackBackend> make_linux_track_backend();

}  // namespace nurvo::media
