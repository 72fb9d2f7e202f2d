/*
 * Picks the clips folder in effect and builds a clip's audio track list. resolve_clips_dir tries
 * the configured folder first, then the platform's default. Each is taken only when check_folder
 * calls it usable; otherwise it falls back to "Clips" in the data folder without checking.
 * clip_audio_tracks names each track from the capture's list, or by its number, then sorts by
 * track.
 */
#include "service/clips.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/os/file.h"

namespace nurvo::service::clips {

namespace {

bool usable(const media::Platform& platform, const std::filesystem::path& folder) {
    return platform.check_folder(folder).verdict == desktop::FolderCheck::Verdict::usable;
}

}  // namespace

std::filesystem::path resolve_clips_dir(const media::Platform& platform,
                                        const std::optional<std::string>& configured) {
    if (configured) {
        std::filesystem::path folder = os::path_from_utf8(*configured);
        if (usable(platform, folder)) {
            return folder;
        }
    }
    std::filesystem::path default_folder = platform.default_clips_dir();
    if (usable(platform, default_folder)) {
        return default_folder;
    }
    return platform.data_dir() / "Clips";
}

std::vector<ClipAudioTrack> clip_audio_tracks(
    std::span<const TrackAudioFormat> formats,
    std::span<const std::pair<std::uint8_t, std::string>> names) {
    std::vector<ClipAudioTrack> tracks;
    tracks.reserve(formats.size());
    for (const TrackAudioFormat& format : formats) {
        // The first entry with a matching number wins. Track 0 with no entry is named "Audio 1".
        const auto named = std::find_if(names.begin(), names.end(),
                                        [&](const auto& entry) { return entry.first == format.track; });
        tracks.push_back(ClipAudioTrack{
            format.format,
            named != names.end() ? named->second : fmt::format("Audio {}", format.track + 1),
            format.track});
    }
    // A stable sort keeps tracks with the same number in their input order; duplicates are kept.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto& a, const auto& b) { return a.track < b.track; });
    return tracks;
}

}  // namespace nurvo::service::clips
