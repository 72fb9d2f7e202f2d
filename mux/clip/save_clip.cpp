/*
 * Builds a clip in two steps: first the video samples, whose presentation range then bounds the
 * audio, then the file. Audio tracks are drawn one at a time from a shared `ClipAudioGathering`
 * until it runs out. `save_clip_file` refuses a clip with no video before any file is created.
 */
#include "mux/clip/save_clip.h"

#include <utility>

namespace nurvo::clip {

GatheredClip gather_clip(std::span<const ring::RingSegment> segments, const ClipFormats& formats) {
    GatheredClip clip;
    clip.video = clip_video_samples(segments, formats.video.frame_duration_us);
    // The video must be gathered first: its start and end select which audio packets join.
    ClipAudioGathering gathering{formats.audio, segments, clip.video.clip_start_us,
                                 clip.video.clip_end_us};
    // Each call yields the next described track that has packets in range; an empty optional ends
    // the loop.
    while (std::optional<ClipAudioTrack> track = next_clip_audio_track(gathering)) {
        clip.audio.push_back(std::move(*track));
    }
    return clip;
}

Result<SavedClip> save_clip_file(std::span<const ring::RingSegment> segments,
                                 const ClipFormats& formats, const std::filesystem::path& path,
                                 const os::FileCreator& create) {
    const GatheredClip clip = gather_clip(segments, formats);
    // This check comes before `write_clip_file`, so no file is created or removed for a clip
    // without video.
    if (clip.video.samples.empty()) {
        return fail("the clip holds no video", ErrorKind::invalid_input);
    }
    Result<ClipFileStats> written =
        write_clip_file(path, {formats.video, clip.video.samples, clip.audio}, create);
    if (!written) {
        return fail(written.error());
    }
    return SavedClip{*written, clip.video.clip_start_us, clip.video.clip_end_us};
}

}  // namespace nurvo::clip
