#pragma once
// The AAC encoder of the Linux stand-in: libavcodec's own "aac" encoder (AAC-LC, 48 kHz,
// stereo), fed the track's 16-bit PCM converted to planar float, giving raw AAC frames.

#include <cstdint>
#include <memory>

#include "core/support/result.h"
#include "media/audio/aac_encoder.h"

namespace nurvo::media {

Result<std::unique_ptr<audio::AacEncoder>> make_libav_aac_encoder(std::uint32_t bitrate_kbps);

}  // namespace nurvo::media
