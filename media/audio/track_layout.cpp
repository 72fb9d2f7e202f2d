/*
 * Turns the audio settings into track layouts and seeds a track's live volumes from its sources.
 */
#include "media/audio/track_layout.h"

namespace nurvo::audio {

std::vector<TrackLayout> track_layout(const config::AudioConfig& audio) {
    // System audio always uses the default device; only the microphone carries a configured
    // device.
    const SourceSpec system{SourceKind::system, std::nullopt, audio.system_volume};
    const SourceSpec microphone{SourceKind::microphone, audio.microphone_device,
                                audio.microphone_volume};
    // System comes before microphone in every layout, so with separate tracks system audio is
    // track 0.
    if (audio.system_audio && audio.microphone) {
        if (audio.separate_tracks) {
            return {{"System audio", {system}}, {"Microphone", {microphone}}};
        }
        return {{"System audio + microphone", {system, microphone}}};
    }
    if (audio.system_audio) {
        return {{"System audio", {system}}};
    }
    if (audio.microphone) {
        return {{"Microphone", {microphone}}};
    }
    return {};
}

void set_initial_volumes(TrackVolumes& volumes, const std::vector<SourceSpec>& sources) {
    std::uint32_t system = 100;
    std::uint32_t microphone = 100;
    bool system_seen = false;
    bool microphone_seen = false;
    for (const SourceSpec& spec : sources) {
        // Only the first source of each kind counts; later duplicates are skipped, and a kind with
        // no source stays at 100.
        if (spec.kind == SourceKind::system && !system_seen) {
            system = spec.volume_percent;
            system_seen = true;
        } else if (spec.kind == SourceKind::microphone && !microphone_seen) {
            microphone = spec.volume_percent;
            microphone_seen = true;
        }
    }
    volumes.set(system, microphone);
}

}  // namespace nurvo::audio
