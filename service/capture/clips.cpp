/*
 * Builds the pieces of a saved clip from the replay ring and the settings: its audio track list
 * and length, the segment that opens it and the audio older segments lend to that segment, the
 * markers to store, and the notice and entry of the written file. The free functions keep no state
 * and work on values or on copied segments. The two Recorder methods at the end use them:
 * save_markers reads the shared moment markers under their lock and writes them to the library,
 * and show_saved_notice hands the notice to a detached thread.
 */
#include "service/capture/clips.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/library/clip_id.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/program_name.h"
#include "service/capture/recorder.h"
#include "service/library/clip_library.h"

namespace nurvo::service::capture::clips {

std::string paused_text() {
    return fmt::format(
        "the replay buffer is paused: resume it with \"Resume replay buffer\" in the tray's "
        "menu, or run `{0} auto` or `{0} start`",
        os::program_name());
}

std::vector<ClipAudioTrack> clip_audio_tracks(
    std::span<const TrackAudioFormat> formats,
    std::span<const std::pair<std::uint8_t, std::string>> names) {
    std::vector<ClipAudioTrack> tracks;
    tracks.reserve(formats.size());
    for (const TrackAudioFormat& format : formats) {
        // One linear search per format, where the first entry with the track's number wins; a
        // track without a name falls back to its number counted from 1, so track 0 shows as "Audio
        // 1".
        const auto named = std::find_if(names.begin(), names.end(), [&](const auto& entry) {
            return entry.first == format.track;
        });
        tracks.push_back(ClipAudioTrack{
            format.format,
            named != names.end() ? named->second : fmt::format("Audio {}", format.track + 1),
            format.track});
    }
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto& a, const auto& b) { return a.track < b.track; });
    return tracks;
}

std::uint32_t clip_seconds(std::optional<std::uint32_t> requested, std::uint32_t configured) {
    // Only an absent request takes the configured value: a requested 0 is clamped to 1, and 900
    // becomes 600.
    const std::uint32_t seconds = requested.value_or(configured);
    return std::clamp<std::uint32_t>(seconds, 1, max_clip_seconds);
}

std::optional<std::size_t> first_clip_segment(const ring::ReplayRing& ring,
                                              std::int64_t clip_end_us, std::int64_t span_us) {
    const auto& segments = ring.segments();
    if (segments.empty()) {
        return std::nullopt;
    }
    // Example: a 30 s clip ending at 70 s cuts at 40 s, so the first segment starting at 39.9 s or
    // later opens it, and one starting at 39.8 s is passed over for the next.
    const std::int64_t cut = clip_end_us - span_us;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].start_us >= cut - keyframe_slack_us) {
            return i;
        }
    }
    // Every segment starts before the widened cut, so the newest opens the clip, which is then
    // shorter than asked rather than empty.
    return segments.size() - 1;
}

std::size_t audio_lender(const ring::ReplayRing& ring, std::size_t opening) {
    const auto& segments = ring.segments();
    std::size_t lender = opening;
    // Walks back while the earlier segment starts within audio_lead_us of the opening one;
    // `opening` must index the ring. Example: an opening at 20 s with earlier segments at 17 s and
    // 14 s gives the 17 s one, since 14 s lies before 15 s.
    while (lender > 0 &&
           segments[lender - 1].start_us >= segments[opening].start_us - audio_lead_us) {
        --lender;
    }
    return lender;
}

void take_leading_audio(std::vector<ring::RingSegment>& segments, std::size_t lenders) {
    // `lenders` is the opening segment's index in this copy: 0 lends nothing, and an index past
    // the end leaves the segments untouched.
    if (lenders == 0 || lenders >= segments.size()) {
        return;
    }
    ring::RingSegment& opening = segments[lenders];
    for (std::size_t i = 0; i < lenders; ++i) {
        for (MediaPacket& packet : segments[i].audio) {
            // What the ring would have put in the opening segment had its keyframe come first.
            if (packet.pts_us >= opening.start_us) {
                // bytes follows the packets that are moved, just as end_at subtracts the bytes of
                // the packets it drops.
                opening.bytes += packet.size_bytes();
                opening.audio.push_back(std::move(packet));
            }
        }
    }
    // The lenders go with their moved-from packets, and the opening segment becomes the first.
    segments.erase(segments.begin(), segments.begin() + static_cast<std::ptrdiff_t>(lenders));
}

std::vector<std::uint64_t> markers_to_store(std::vector<std::int64_t> markers_ms) {
    // Sorting before std::unique leaves each value once; resize then keeps the 500 smallest.
    std::sort(markers_ms.begin(), markers_ms.end());
    markers_ms.erase(std::unique(markers_ms.begin(), markers_ms.end()), markers_ms.end());
    if (markers_ms.size() > max_clip_markers) {
        markers_ms.resize(max_clip_markers);
    }
    std::vector<std::uint64_t> stored;
    stored.reserve(markers_ms.size());
    for (const std::int64_t ms : markers_ms) {
        // A negative time is stored as 0.
        stored.push_back(static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)));
    }
    return stored;
}

std::string notice_detail(const std::optional<std::string>& game, std::uint64_t duration_ms) {
    // Adding 500 rounds to the nearest second: 89_600 ms becomes 90_100 and shows as 1:30. Minutes
    // are not capped, so an hour shows as 60:00.
    const std::uint64_t rounded = duration_ms + 500;
    return fmt::format("{} \u00b7 {}:{:02}", game ? *game : std::string("Desktop"),
                       rounded / 60'000, (rounded / 1000) % 60);
}

std::optional<overlay::OverlayNotice> saved_notice(const config::OverlayConfig& overlay,
                                                   std::string title,
                                                   const std::optional<std::string>& game,
                                                   std::uint64_t duration_ms, bool forced) {
    // forced shows the card even with the overlay off; the sound follows its setting alone.
    const bool card = overlay.enabled || forced;
    if (!card && !overlay.sound) {
        return std::nullopt;
    }
    overlay::OverlayNotice notice;
    notice.title = std::move(title);
    notice.detail = notice_detail(game, duration_ms);
    notice.visible = card;
    notice.sound = overlay.sound;
    notice.forced = forced;
    notice.failure = false;
    notice.corner = overlay.corner;
    return notice;
}

ipc::ClipEntry clip_entry(const std::filesystem::path& path, std::uint64_t duration_ms,
                          std::uint64_t bytes, std::uint32_t width, std::uint32_t height) {
    ipc::ClipEntry entry;
    entry.path = os::path_to_utf8(path);
    entry.file_name = path.has_filename() ? os::path_to_utf8(path.filename()) : std::string();
    entry.bytes = bytes;
    entry.duration_ms = duration_ms;
    // A failed lookup or a zero time leaves modified at the entry's default; milliseconds become
    // seconds by integer division.
    if (Result<os::FileInfo> info = os::metadata(path); info && info->modified_ms > 0) {
        entry.modified = info->modified_ms / 1000;
    }
    entry.width = width;
    entry.height = height;
    return entry;
}

}  // namespace nurvo::service::capture::clips

namespace nurvo::service::capture {

void Recorder::save_markers(const std::filesystem::path& clip, std::int64_t start_us,
                            std::int64_t end_us) {
    std::vector<std::int64_t> found = state_.moment_markers().with(
        [&](const auto& markers) { return markers.in_range_ms(start_us, end_us); });
    if (found.empty()) {
        return;
    }
    // The clip's file name serves as its library id and must have the clip id form.
    const std::string id = os::path_to_utf8(clip.filename());
    std::vector<std::uint64_t> markers = clips::markers_to_store(std::move(found));
    // The list and the count are taken here because markers is moved into the library call below.
    const std::string listed = fmt::format("{}", fmt::join(markers, ", "));
    const std::size_t count = markers.size();
    Result<void> stored = [&]() -> Result<void> {
        if (!nurvo::library::is_clip_id(id)) {
            return fail("not a clip");
        }
        if (Result<void> saved = library_.set_markers(id, std::move(markers)); !saved) {
            return fail(fmt::format("cannot save the library: {}", saved.error().message));
        }
        return {};
    }();
    if (stored) {
        NURVO_LOG_INFO(clips::log_target, "{} marker(s) in {}: [{}] ms", count, id, listed);
    } else {
        NURVO_LOG_WARN(clips::log_target, "markers of {} not saved: {}", id,
                       stored.error().message);
    }
}

void Recorder::show_saved_notice(std::string title, const std::optional<std::string>& game,
                                 std::uint64_t duration_ms, bool forced) {
    std::optional<overlay::OverlayNotice> notice = clips::saved_notice(
        sources_.settings().overlay, std::move(title), game, duration_ms, forced);
    if (!notice) {
        return;
    }
    // A notice that cannot get its thread is dropped: the save itself has succeeded.
    (void)start_detached(sources_.start_thread, "nurvo-overlay",
                         [platform = sources_.platform, shown = std::move(*notice)] {
                             // The lambda holds its own copies of the platform handle and the
                             // notice, so the detached thread does not read sources_ after this
                             // method returns.
                             platform->show_notice(shown);
                         });
}

}  // namespace nurvo::service::capture
