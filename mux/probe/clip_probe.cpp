/*
 * Fills a library IndexEntry for one clip file. probe_clip takes kind, game and recording time
 * from the clip's name, and size and modification time from the caller. It then reads the MP4 and
 * lets fill_media_fields derive duration, picture size, frame rate and sound track count. When the
 * read fails, the media fields are not set; the outcome records whether the data or the OS was at
 * fault, which is what ClipProbe::cacheable decides on.
 */
#include "mux/probe/clip_probe.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/library/clip_name.h"

namespace nurvo::library {
namespace {

// The movie duration in milliseconds, rounded half away from zero and kept within u64.
std::uint64_t duration_ms(std::uint64_t duration, std::uint32_t timescale) {
    // A zero timescale gives 0 instead of a division by zero.
    if (timescale == 0) {
        return 0;
    }
    // Example: duration 900045 at timescale 90000 is 10.0005 s, or 10000.5 ms, which rounds to
    // 10001.
    const double ms =
        std::round(static_cast<double>(duration) / static_cast<double>(timescale) * 1000.0);
    // 2^64 is exactly representable; anything from it up does not fit.
    constexpr double two_to_the_64 = 18446744073709551616.0;
    // Example: the largest u64 duration at timescale 1 is about 1.8e22 ms, which clamps to the u64
    // maximum instead of overflowing the cast.
    if (ms >= two_to_the_64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return ms > 0.0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Frames per second to two decimals.
float frame_rate(const mp4read::Mp4TrackInfo& video) {
    // Either value being zero gives 0 fps, for example a fragmented file whose moov holds no
    // samples.
    if (video.media_duration == 0 || video.media_timescale == 0) {
        return 0.0f;
    }
    // Samples per second times 100, rounded. For example, 24000 samples at timescale 24000 over
    // 24024000 is 23.976…, giving 2398 hundredths and 23.98.
    const double hundredths = std::round(static_cast<double>(video.sample_count) *
                                         static_cast<double>(video.media_timescale) /
                                         static_cast<double>(video.media_duration) * 100.0);
    return static_cast<float>(hundredths) / 100.0f;
}

}  // namespace

void fill_media_fields(IndexEntry& entry, const mp4read::Mp4Info& info) {
    entry.duration_ms = duration_ms(info.movie_duration, info.movie_timescale);
    // Only the first track whose handler is "vide" supplies size and frame rate; any later video
    // tracks are ignored.
    const auto video = std::find_if(info.tracks.begin(), info.tracks.end(),
                                    [](const auto& track) { return track.handler == "vide"; });
    if (video != info.tracks.end()) {
        entry.width = video->width;
        entry.height = video->height;
        entry.fps = frame_rate(*video);
    } else {
        // Zeroed explicitly so an entry that is filled again keeps no stale picture values.
        entry.width = 0;
        entry.height = 0;
        entry.fps = 0.0f;
    }
    const auto sound = std::count_if(info.tracks.begin(), info.tracks.end(),
                                     [](const auto& track) { return track.handler == "soun"; });
    // Clamped so 300 sound tracks give 255 rather than wrapping in the uint8 cast.
    entry.audio_tracks = static_cast<std::uint8_t>(
        std::min<std::ptrdiff_t>(sound, std::numeric_limits<std::uint8_t>::max()));
}

ClipProbe probe_clip(const std::filesystem::path& path, std::string_view id, std::uint64_t bytes,
                     std::int64_t modified_ms) {
    ClipProbe probe;
    IndexEntry& entry = probe.entry;
    // A name that does not parse gives kind other and leaves game and recorded as they were.
    if (auto parsed = parse_clip_name(id)) {
        entry.kind = parsed->session ? ClipKind::session : ClipKind::clip;
        entry.game = std::move(parsed->game);
        entry.recorded = std::move(parsed->recorded);
    } else {
        entry.kind = ClipKind::other;
    }
    entry.bytes = bytes;
    entry.modified_ms = modified_ms;

    auto info = mp4read::read_file(path);
    if (!info) {
        entry.readable = false;
        // Any error kind other than invalid_data counts as an OS error, which makes the probe not
        // cacheable.
        probe.outcome = info.error().kind == ErrorKind::invalid_data ? ProbeOutcome::invalid_data
                                                                     : ProbeOutcome::os_error;
        return probe;
    }
    entry.readable = true;
    fill_media_fields(entry, *info);
    return probe;
}

}  // namespace nurvo::library
