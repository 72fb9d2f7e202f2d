#pragma once
// Saving a clip: the segments copied out of the replay ring for the clip's range, written as one
// MP4 file. Clip saving and the export's stream copy both end here.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/media_types/media_packet.h"
#include "core/ring/replay_ring.h"
#include "core/support/result.h"
#include "mux/clip/clip_audio.h"
#include "mux/clip/clip_video.h"
#include "mux/clip/clip_writer.h"

namespace nurvo::clip {

// The stream formats a clip is written with.
struct ClipFormats {
    const VideoFormat& video;
    std::span<const ClipAudioTrackDescription> audio;  // ascending track number
};

// A clip's samples gathered from the segments. The samples borrow the segments' payloads.
struct GatheredClip {
    ClipVideo video;
    std::vector<ClipAudioTrack> audio;  // the described tracks with samples in the range
};

// Every video packet of the segments as a sample (`clip_video_samples`); the clip's range is the
// span of their presentation times; each described audio track takes its packets presented in
// that range (`next_clip_audio_track`).
GatheredClip gather_clip(std::span<const ring::RingSegment> segments, const ClipFormats& formats);

struct SavedClip {
    ClipFileStats file;
    std::int64_t clip_start_us = 0;  // the clip's range on the packet clock
    std::int64_t clip_end_us = 0;
};

// Gathers the clip from `segments` (cloned from the ring: the clip's range, oldest first) and
// writes it to `path` (`write_clip_file`). Fails with "the clip holds no video" before creating
// anything when the segments hold no video packet, else as `write_clip_file` fails.
Result<SavedClip> save_clip_file(std::span<const ring::RingSegment> segments,
                                 const ClipFormats& formats, const std::filesystem::path& path,
                                 const os::FileCreator& create = os::create_disk_file);

}  // namespace nurvo::clip
