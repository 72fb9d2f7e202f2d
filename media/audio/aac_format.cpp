/*
 * Builds the track format from the fixed AAC constants; only the bitrate varies, e.g. 128 kbps
 * falls in the 16000 B/s band and announces 128000 bit/s.
 */
#include "media/audio/aac_format.h"

namespace nurvo::audio {

AudioFormat aac_audio_format(std::uint32_t bitrate_kbps) {
    return AudioFormat{
        .audio_specific_config = {audio_specific_config.begin(), audio_specific_config.end()},
        .sample_rate_hz = aac_sample_rate,
        .bitrate_bps = aac_format_bitrate(bitrate_kbps),
        .channel_count = 2,
    };
}

}  // namespace nurvo::audio
