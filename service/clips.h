#pragma once
// The clips folder in effect, and the audio tracks of a clip or session file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/media_types/media_packet.h"
#include "media/platform.h"
#include "mux/record/recording_writer.h"

namespace nurvo::service::clips {

// The configured folder (UTF-8) when the platform accepts it; else the default clips folder
// when the platform accepts that; else "Clips" in the data folder, unchecked. Nothing is
// created here.
std::filesystem::path resolve_clips_dir(const media::Platform& platform,
                                        const std::optional<std::string>& configured);

// One audio track of a clip or session file: its number, display name and format.
using ClipAudioTrack = record::RecordingAudioTrack;

// The tracks of `formats` (the ring's list), ascending by track number, each named by
// `names` (the running capture's (number, name) list), else "Audio {number + 1}".
std::vector<ClipAudioTrack> clip_audio_tracks(
    std::span<const TrackAudioFormat> formats,
    std::span<const std::pair<std::uint8_t, std::string>> names);

}  // namespace nurvo::service::clips
