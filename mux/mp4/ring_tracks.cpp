/*
 * Adapts the replay ring's clip samples to the writer's tracks. It copies each sample's size and
 * timing into an Mp4Sample, then hands the list to the sample_entry builders of the same names.
 */
#include "mux/mp4/ring_tracks.h"

namespace nurvo::mp4 {

std::vector<Mp4Sample> mp4_samples(std::span<const ring::ClipSample> samples) {
    std::vector<Mp4Sample> out;
    out.reserve(samples.size());
    for (const ring::ClipSample& sample : samples) {
        out.push_back(Mp4Sample{static_cast<std::uint32_t>(sample.payload.size()),
                                sample.duration_ticks, sample.composition_offset_ticks,
                                sample.sync});
    }
    return out;
}

Mp4Track video_sample_entry(std::span<const std::uint8_t> avcc, std::uint32_t width,
                            std::uint32_t height, std::uint32_t timescale,
                            std::span<const ring::ClipSample> samples) {
    return video_sample_entry(avcc, width, height, timescale, mp4_samples(samples));
}

Mp4Track audio_sample_entry(std::uint32_t track_id, const ring::ClipAudioTrack& track,
                            TrackEnabled enabled) {
    const std::span<const std::uint8_t> name(
        reinterpret_cast<const std::uint8_t*>(track.name.data()), track.name.size());
    return audio_sample_entry(track_id, track.audio_specific_config, name, track.timescale,
                              track.bitrate_bps, track.channel_count, track.start_offset_ticks,
                              mp4_samples(track.samples), enabled);
}

}  // namespace nurvo::mp4
