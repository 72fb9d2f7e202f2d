// Full-session recording: the slot's requests and their ends. The pump opens, writes and splits
// the file; these operations ask for it, finish it and publish what happened.

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <variant>

#include "core/log/log.h"
#include "core/naming/naming.h"
#include "core/os/file.h"
#include "mux/record/recording_writer.h"
#include "service/capture/buffer.h"
#include "service/capture/clips.h"
#include "service/capture/recorder.h"
#include "service/capture/recording.h"
#include "service/library/clip_library.h"

namespace nurvo::service::capture {

namespace recording {

// The name is left unchanged when the clip name holds no "Nurvo ", and only the first occurrence
// is replaced.
std::string session_file_name(const LocalTime& time, const std::optional<std::string>& game) {
    std::string name = naming::clip_file_name(time, game);
    constexpr std::string_view prefix = "Nurvo ";
    if (const std::size_t at = name.find(prefix); at != std::string::npos) {
        name.replace(at, prefix.size(), "Nurvo Session ");
    }
    return name;
}

// Megabytes come from integer division, so they are truncated. For example, 3,000,000 bytes and
// 12,345 ms give "(12.3 s, 2 MB)".
std::string saved_line(const std::filesystem::path& path, std::uint64_t duration_ms,
                       std::uint64_t bytes) {
    return fmt::format("full-session recording saved: {} ({:.1f} s, {} MB)", os::path_to_utf8(path),
                       static_cast<double>(duration_ms) / 1000.0, bytes / 1'048'576);
}

// The error_code overload of exists is used, so a filesystem error counts as the part being gone
// and nothing is thrown.
void log_unfinished(const std::filesystem::path& part, std::string_view reason) {
    std::error_code error;
    if (std::filesystem::exists(part, error)) {
        NURVO_LOG_ERROR(log_target, "could not finish the full-session recording ({}): {} is left",
                        reason, os::path_to_utf8(part));
    } else {
        NURVO_LOG_ERROR(log_target, "could not finish the full-session recording ({})", reason);
    }
}

// When no write_failure reason is set, an empty reason is printed.
void log_cut_short(const record::RecordingSummary& saved) {
    NURVO_LOG_ERROR(log_target,
                    "full-session recording kept up to a write failure ({}): {} ({:.1f} s, {} MB; "
                    "the last {:.1f} s are lost)",
                    saved.write_failure.value_or(""), os::path_to_utf8(saved.final_path),
                    static_cast<double>(saved.duration_ms) / 1000.0, saved.file_bytes / 1'048'576,
                    static_cast<double>(saved.lost_ms) / 1000.0);
}

// A summary without planned_path means the file ended where it was planned, so nothing is logged.
void log_moved(const record::RecordingSummary& saved) {
    if (!saved.planned_path) {
        return;
    }
    NURVO_LOG_WARN(log_target,
                   "full-session recording: the folder {} was moved or renamed while it was "
                   "recorded; the recording is saved at {}",
                   os::path_to_utf8(saved.planned_path->parent_path()),
                   os::path_to_utf8(saved.final_path));
}

// The folder is made only when the path has a parent. A path that is a bare file name is probed in
// the working directory.
Result<void> check_can_create(const std::filesystem::path& final_path) {
    if (final_path.has_parent_path()) {
        if (Result<void> made = os::make_directories(final_path.parent_path()); !made) {
            return made;
        }
    }
    const std::filesystem::path part = record::part_path_for(final_path);
    Result<os::OutputFile> probe = os::OutputFile::create_new(part);
    if (!probe) {
        // A part file of that name is there already (an unfinished recording of the same
        // name): the folder is not what it tells about, and the pump opens the name itself.
        if (probe.error().kind == ErrorKind::already_exists) {
            return {};
        }
        return fail(std::move(probe.error()));
    }
    (void)probe->close();
    return os::remove_file(part);
}

// A disabled buffer wins over every mode. In automatic mode with buffer enabled, always false, a
// game detected and auto_buffer_on_game true, capture is kept. With no game detected, it is
// stopped.
bool keep_capture(const config::Config& settings, BufferMode mode, bool game_detected) {
    if (!settings.buffer.enabled) {
        return false;
    }
    switch (mode) {
        case BufferMode::on:
            return true;
        case BufferMode::automatic:
            return settings.buffer.always || (game_detected && settings.games.auto_buffer_on_game);
        case BufferMode::paused:
            return false;
    }
    // This is reached only for a BufferMode value outside its three enumerators.
    return false;
}

}  // namespace recording

// A session already open makes this a success with no new event. Otherwise the steps run in order:
// name, creatability check, request in the slot, capture start if needed, then the
// RecordingStarted event.
Result<void> Recorder::start_recording() {
    if (session_open()) {
        return {};
    }
    const std::optional<std::string> game = sources_.game_for_naming(0);
    const std::string name = recording::session_file_name(sources_.platform->local_time(), game);
    // unique_path picks a name not yet taken in the clips folder, so an earlier session of the
    // same minute is not overwritten.
    std::filesystem::path path = naming::unique_path(library_.clips_dir(), name);
    // The pump opens the file at a keyframe after this answer: a folder that cannot take it
    // fails the start here, so no recording is announced that can have no file.
    if (Result<void> creatable = recording::check_can_create(path); !creatable) {
        std::string text =
            fmt::format("cannot create {}: {}", os::path_to_utf8(path), creatable.error().message);
        NURVO_LOG_ERROR(recording::log_target, "{}", text);
        return fail(std::move(text), creatable.error().kind);
    }
    NURVO_LOG_INFO(recording::log_target, "full-session recording requested: {}",
                   os::path_to_utf8(path));
    // The slot holds the request before capture is started below. When that start fails, the slot
    // is set back to None, so no request outlives a failed answer.
    state_.session().replace(session::Requested{std::move(path)});

    if (!capturing()) {
        const config::Config copy = sources_.settings();
        video::CaptureTarget target = buffer::capture_target(copy, sources_.detected_game());
        if (Result<void> started = start_capture(std::move(target)); !started) {
            state_.session().replace(session::None{});
            return started;
        }
    }
    events::emit(*sources_.subscribers, event::RecordingStarted{});
    return {};
}

// The slot is emptied under its lock and the lock is released before finish runs. A Requested slot
// with no file yet ends as a success with no clip, but still emits RecordingStopped.
Result<std::optional<ipc::ClipEntry>> Recorder::stop_recording() {
    SessionRecording taken = [&] {
        auto slot = state_.session().lock();
        return std::exchange(*slot, session::None{});
    }();
    const bool had_recording = !std::holds_alternative<session::None>(taken);

    // The result starts as success with no clip. It stays so for an empty slot, a Requested slot
    // and a finish that returned no summary.
    Result<std::optional<ipc::ClipEntry>> result = std::optional<ipc::ClipEntry>();
    if (auto* running = std::get_if<session::Running>(&taken)) {
        // The format and part path are read before finish, while the writer is still open.
        const std::uint32_t width = running->video_format.width;
        const std::uint32_t height = running->video_format.height;
        const std::filesystem::path part = running->writer->part_path();
        Result<std::optional<record::RecordingSummary>> finished = running->writer->finish();
        if (!finished) {
            recording::log_unfinished(part, finished.error().message);
            result =
                fail(fmt::format("could not finish the recording: {}", finished.error().message));
        } else if (*finished) {
            const record::RecordingSummary& saved = **finished;
            // The end is the first timestamp plus the duration. For example, a first_pts_us of
            // 5,000,000 and a duration_ms of 2,500 give an end of 7,500,000 µs for the markers.
            const std::int64_t end_us =
                saved.first_pts_us + static_cast<std::int64_t>(saved.duration_ms) * 1000;
            save_markers(saved.final_path, saved.first_pts_us, end_us);
            const std::optional<std::string> game = sources_.game_for_naming(0);
            show_saved_notice("Session saved", game, saved.duration_ms, false);
            if (saved.write_failure) {
                recording::log_cut_short(saved);
            }
            recording::log_moved(saved);
            NURVO_LOG_INFO(
                recording::log_target, "{}",
                recording::saved_line(saved.final_path, saved.duration_ms, saved.file_bytes));
            result = std::optional<ipc::ClipEntry>(clips::clip_entry(
                saved.final_path, saved.duration_ms, saved.file_bytes, width, height));
        }
    }
    taken = session::None{};  // a writer is closed before capture may stop

    const config::Config copy = sources_.settings();
    const bool game_detected = sources_.detected_game().has_value();
    // Capture is checked even when no recording was open. A stop request can thus end a capture
    // the buffer settings no longer keep.
    if (!recording::keep_capture(copy, state_.buffer_mode().copy(), game_detected)) {
        stop_capture();
    }

    if (had_recording) {
        std::optional<ipc::ClipEntry> clip;
        // A clip goes into the event only when finishing succeeded and produced a summary. A
        // failed finish is reported with an empty clip.
        if (result && *result) {
            clip = **result;
        }
        events::emit(*sources_.subscribers, event::RecordingStopped{std::move(clip)});
    }
    return result;
}

// The direction is chosen by session_open at the moment of the call. A stop error is returned as
// it is, without starting anything.
Result<RecordingToggle> Recorder::toggle_recording() {
    if (session_open()) {
        Result<std::optional<ipc::ClipEntry>> stopped = stop_recording();
        if (!stopped) {
            return fail(std::move(stopped.error()));
        }
        return RecordingToggle{false, std::move(*stopped)};
    }
    if (Result<void> started = start_recording(); !started) {
        return fail(std::move(started.error()));
    }
    return RecordingToggle{true, std::nullopt};
}

}  // namespace nurvo::service::capture
