// Recorder::save_clip: the newest stretch of the replay ring written as a clip file.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log/log.h"
#include "core/naming/naming.h"
#include "core/os/file.h"
#include "core/os/program_name.h"
#include "mux/clip/save_clip.h"
#include "mux/record/recording_writer.h"
#include "service/capture/clip_end.h"
#include "service/capture/clips.h"
#include "service/capture/recorder.h"
#include "service/library/clip_library.h"

namespace nurvo::service::capture {

namespace {

constexpr auto audio_catch_up_limit = std::chrono::milliseconds(300);
constexpr auto audio_catch_up_step = std::chrono::milliseconds(10);
// The encoder may run behind the capture, far behind on a busy machine: a save waits this long at
// most for the picture of its moment to come out of it.
constexpr std::uint64_t video_catch_up_limit_us = 2'000'000;
constexpr auto video_catch_up_step = std::chrono::milliseconds(5);

using clips::log_target;

// What a save takes from the ring: the segments of its range and the stream formats.
struct ClipSource {
    std::vector<clips::ClipAudioTrack> audio;
    std::vector<ring::RingSegment> segments;
    std::optional<VideoFormat> video_format;
};

bool has_video(const std::vector<ring::RingSegment>& segments) {
    for (const ring::RingSegment& segment : segments) {
        if (!segment.video.empty()) {
            return true;
        }
    }
    return false;
}

// A failed save removes its part file; one still there is named with the reason.
void warn_if_left(const std::filesystem::path& part, std::string_view reason) {
    std::error_code error;
    if (std::filesystem::exists(part, error)) {
        NURVO_LOG_WARN(clips::log_target, "could not write the clip ({}): {} is left", reason,
                       os::path_to_utf8(part));
    }
}

// Writes the clip as the part sibling of `path`, then moves it into place without replacing
// anything: a name taken meanwhile gives way to the next free one. Nothing is left on failure.
Result<std::pair<clip::SavedClip, std::filesystem::path>> write_in_place(
    const ClipSource& source, const std::filesystem::path& folder, std::string_view file_name,
    std::filesystem::path path, const os::FileCreator& create,
    std::chrono::steady_clock::time_point& written_at) {
    if (Result<void> made = os::make_directories(folder); !made) {
        return fail(std::move(made.error()));
    }
    std::vector<clip::ClipAudioTrackDescription> described;
    described.reserve(source.audio.size());
    for (const clips::ClipAudioTrack& track : source.audio) {
        described.push_back({track.format, track.name, track.track});
    }
    const std::filesystem::path part = record::part_path_for(path);
    Result<clip::SavedClip> saved =
        clip::save_clip_file(source.segments, {*source.video_format, described}, part, create);
    if (!saved) {
        warn_if_left(part, saved.error().message);
        return fail(std::move(saved.error()));
    }
    written_at = std::chrono::steady_clock::now();
    for (;;) {
        Result<void> renamed = os::rename_no_replace(part, path);
        if (renamed) {
            break;
        }
        std::filesystem::path next = naming::unique_path(folder, file_name);
        if (renamed.error().kind != ErrorKind::already_exists || next == path) {
            (void)os::remove_file(part);
            warn_if_left(part, renamed.error().message);
            return fail(std::move(renamed.error()));
        }
        path = std::move(next);
    }
    // The file is in place; making its name durable is best effort.
    (void)os::flush_directory(folder);
    return std::pair{std::move(*saved), std::move(path)};
}

std::string audio_summary(const std::vector<clips::ClipAudioTrack>& tracks,
                          std::uint64_t aac_frames) {
    if (tracks.empty() || aac_frames == 0) {
        return "none";
    }
    std::vector<std::string> names;
    names.reserve(tracks.size());
    for (const clips::ClipAudioTrack& track : tracks) {
        names.push_back(fmt::format("\"{}\"", track.name));
    }
    return fmt::format("{} ({} AAC frames)", fmt::join(names, " + "), aac_frames);
}

}  // namespace

std::optional<std::int64_t> Recorder::newest_captured_us() {
    if (state_.capture_stopped().load()) {
        return std::nullopt;
    }
    auto running = state_.pipeline().lock();
    if (!running->has_value() || !(*running)->video) {
        return std::nullopt;
    }
    return (*running)->video->newest_capture_us();
}

std::optional<clips::VideoMoment> Recorder::clip_moment() {
    const std::optional<std::int64_t> captured_us = newest_captured_us();
    if (!captured_us) {
        return state_.replay_ring().with(
            [](const auto& ring) { return clips::newest_video(ring); });
    }
    const std::uint64_t deadline_us = sources_.clock->now_us() + video_catch_up_limit_us;
    while (!state_.replay_ring().with(
        [&](const auto& ring) { return clips::video_reaches(ring, *captured_us); })) {
        if (state_.capture_stopped().load()) {
            break;
        }
        if (sources_.clock->now_us() >= deadline_us) {
            NURVO_LOG_WARN(log_target,
                           "the encoder did not catch up with the capture within {} ms: the clip "
                           "ends at the newest picture it has encoded",
                           video_catch_up_limit_us / 1000);
            break;
        }
        sources_.clock->sleep_for(video_catch_up_step);
    }
    auto ring = state_.replay_ring().lock();
    std::optional<clips::VideoMoment> moment = clips::video_at(*ring, *captured_us);
    return moment ? moment : clips::newest_video(*ring);
}

Result<ipc::ClipEntry> Recorder::save_clip(std::optional<std::uint32_t> seconds,
                                           bool wait_keep_after) {
    // Anything to save at all.
    if (!capturing()) {
        const bool buffered =
            !state_.replay_ring().with([](const auto& ring) { return ring.segments().empty(); });
        if (!buffered) {
            if (state_.buffer_mode().copy() == BufferMode::paused) {
                return fail(clips::paused_text());
            }
            const bool game = sources_.detected_game().has_value();
            return fail(std::string(game ? clips::buffer_off_text : clips::idle_text));
        }
    }

    // The length, and the moments after the press.
    const config::Config copy = sources_.settings();
    const std::uint32_t clip_seconds = clips::clip_seconds(seconds, copy.buffer.seconds);
    const std::uint32_t waited = wait_keep_after ? copy.buffer.keep_after_seconds : 0;
    if (waited != 0) {
        sources_.clock->sleep_for(std::chrono::seconds(waited));
    }
    const std::uint64_t span_seconds = std::uint64_t{clip_seconds} + waited;
    // The clip ends at the picture captured newest now, once the encoder has handed it out (a
    // source that cannot tell: the newest picture in the ring), and once the audio of that
    // moment has come (a few AAC frames after its video, in real time: a test's manual clock
    // would hold it). A track that stalled costs the save at most this wait.
    const auto began = std::chrono::steady_clock::now();
    const std::optional<clips::VideoMoment> moment = clip_moment();
    const auto picture_came = std::chrono::steady_clock::now();
    for (auto waited_for_audio = std::chrono::milliseconds(0);
         moment && waited_for_audio < audio_catch_up_limit &&
         !state_.replay_ring().with(
             [&](const auto& ring) { return clips::audio_reaches(ring, moment->end_us); });
         waited_for_audio += audio_catch_up_step) {
        std::this_thread::sleep_for(audio_catch_up_step);
    }

    const auto sound_came = std::chrono::steady_clock::now();

    // The tracks and the range, copied out of the ring (payloads shared).
    TrackNames names;
    if (auto running = state_.pipeline().lock(); running->has_value()) {
        names = (*running)->track_list;
    }
    ClipSource source;
    {
        auto ring = state_.replay_ring().lock();
        source.audio = clips::clip_audio_tracks(ring->audio_formats, names);
    }
    {
        auto ring = state_.replay_ring().lock();
        // The clip ends at the moment's picture; without one (no video yet) at the ring's end.
        const std::int64_t clip_end_us = moment ? moment->end_us : ring->newest_end_us();
        const auto first = clips::first_clip_segment(
            *ring, clip_end_us, static_cast<std::int64_t>(span_seconds) * 1'000'000);
        if (first) {
            // The segments before lend the audio that came ahead of the opening keyframe.
            const std::size_t from = clips::audio_lender(*ring, *first);
            ring->clone_segments(from, ring->segments().size() - from, source.segments);
            clips::take_leading_audio(source.segments, *first - from);
        }
        source.video_format = ring->video_format;
    }
    if (moment) {
        clips::end_at(source.segments, *moment);
    }

    // The name.
    const std::optional<std::string> game = sources_.game_for_naming(span_seconds);
    const std::string file_name = naming::clip_file_name(sources_.platform->local_time(), game);
    const std::filesystem::path folder = library_.clips_dir();
    const auto started = std::chrono::steady_clock::now();
    auto written_at = started;

    // Named and written one save at a time.
    Result<std::pair<clip::SavedClip, std::filesystem::path>> written =
        [&]() -> Result<std::pair<clip::SavedClip, std::filesystem::path>> {
        std::lock_guard saving(save_lock_);
        std::filesystem::path path = naming::unique_path(folder, file_name);
        if (!has_video(source.segments)) {
            return fail(std::string(clips::still_filling_text));
        }
        if (!source.video_format) {
            return fail(std::string(clips::no_video_format_text));
        }
        Result<std::pair<clip::SavedClip, std::filesystem::path>> put = write_in_place(
            source, folder, file_name, std::move(path), sources_.create_file, written_at);
        if (!put) {
            return fail(fmt::format("could not write the clip: {}", put.error().message));
        }
        return put;
    }();
    if (!written) {
        return fail(std::move(written.error()));
    }
    const auto& [saved, path] = *written;
    const clip::ClipFileStats& stats = saved.file;

    // The log.
    const auto named_at = std::chrono::steady_clock::now();
    const auto ms = [](auto from, auto to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    const auto elapsed_ms = ms(started, named_at);
    NURVO_LOG_INFO(log_target, "clip saved: {} ({:.1f} s, {} frames, audio: {}, {} KB) in {} ms",
                   os::path_to_utf8(path), static_cast<double>(stats.duration_ms) / 1000.0,
                   stats.video_frames, audio_summary(source.audio, stats.audio_frames),
                   stats.bytes / 1024, elapsed_ms);
    // Where the save's time went, from the moment it fixed its end to the final name.
    NURVO_LOG_DEBUG(log_target,
                    "clip save timing: waits: picture {} ms, sound {} ms; range and name {} ms; "
                    "file written and on the disk {} ms; rename {} ms",
                    ms(began, picture_came), ms(picture_came, sound_came), ms(sound_came, started),
                    ms(started, written_at), ms(written_at, named_at));
    if (stats.audio_frames == 0) {
        if (source.audio.empty()) {
            NURVO_LOG_WARN(log_target,
                           "clip saved WITHOUT audio: no audio track is running (see the 'audio "
                           "track' lines above)");
        } else {
            NURVO_LOG_WARN(log_target,
                           "clip saved WITHOUT audio: the audio track exists but delivered no "
                           "frames for this range (audio stalled or out of sync); run `{} "
                           "audio-test` and send nurvo.log",
                           os::program_name());
        }
    }

    // Markers, notice, entry and event.
    save_markers(path, saved.clip_start_us, saved.clip_end_us);
    show_saved_notice("Clip saved", game, stats.duration_ms, false);
    ipc::ClipEntry entry =
        clips::clip_entry(path, stats.duration_ms, stats.bytes, source.video_format->width,
                          source.video_format->height);
    events::emit(*sources_.subscribers, event::ClipSaved{entry});
    return entry;
}

}  // namespace nurvo::service::capture
