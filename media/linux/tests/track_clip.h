#pragma once
// Test support: an audio track's packets written into a clip and checked by ffprobe, ffmpeg and
// Python (check_aac_clip.py).

#include <filesystem>
#include <string>
#include <vector>

#include "core/media_types/media_packet.h"

namespace nurvo::media::testing {

struct TrackPackets {
    std::vector<MediaPacket> packets;
    AudioFormat format;
};

// Writes the packets as the clip's only audio track under a fixture's video, whose frames are
// stretched to cover the audio (a clip always has video).
std::filesystem::path write_track_clip(const TrackPackets& run, const std::filesystem::path& path);

// Runs check_aac_clip.py on the clip with `arguments` and expects it to pass; returns its
// report.
std::string check_track_clip(const std::filesystem::path& clip,
                             const std::vector<std::string>& arguments);

}  // namespace nurvo::media::testing
