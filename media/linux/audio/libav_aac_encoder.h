#pragma once
// The AAC encoder of the Linux stand-in: libavcodec's own "aac" encoder (AAC-LC, 48 kHz,
// stereo), fed the track's 16-bit PCM converted to planar float, giving raw AAC frames.

#include <cstdint>
#include <memory>

#include "core/support/result.h"
#include "media/audio/aac_encoder.h"

namespace nurvo::media {

Result<std::unique_ptr<audio::AacEncoder>> make_libav_aac_encoder(std::uint32_t bitrate_kbps);

// The same encoder for another rate and channel count (1 or 2), at `bitrate_bps`.
Result<std::unique_ptr<audio::AacEncoder>> make_libav_aac_encoder_at(std::uint32_t bitrate_bps,
                                                                     std::uint32_t sample_rate,
                                                                     std::uint16_t channels);

}  // namespace nurvo::media
