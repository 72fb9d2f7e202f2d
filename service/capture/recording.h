#pragma once
// The pieces of full-session recording that its operations (Recorder::start_recording,
// stop_recording, toggle_recording in recording.cpp) share with their tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/support/local_time.h"
#include "core/support/result.h"
#include "mux/record/recording_writer.h"
#include "service/capture/state.h"

namespace nurvo::service::capture::recording {

inline constexpr std::string_view log_target = "davive::recording";

// The clip file name with "Nurvo Session " in place of its first "Nurvo ".
std::string session_file_name(const LocalTime& time, const std::optional<std::string>& game);

// "full-session recording saved: {path} ({seconds, one decimal} s, {whole MiB} MB)".
std::string saved_line(const std::filesystem::path& path, std::uint64_t duration_ms,
                       std::uint64_t bytes);

// The ERROR line of a session part that could not be finished, naming the part file when it
// is still on disk.
void log_unfinished(const std::filesystem::path& part, std::string_view reason);

// The ERROR line of a session file kept up to a write failure (a full disk): where it is, how
// long, and how much of its end is lost.
void log_cut_short(const record::RecordingSummary& saved);

// The WARN line of a session file finished where its folder went: the folder was renamed or
// moved away while it was written. Nothing for a file in its planned folder.
void log_moved(const record::RecordingSummary& saved);

// Whether the session file at `final_path` can be made: its folder is made when missing, and its
// part file is created and removed again. Fails with the system's reason (a read-only folder, a
// file where a folder should be).
Result<void> check_can_create(const std::filesystem::path& final_path);

// Whether capture keeps running once a recording has stopped.
bool keep_capture(const config::Config& settings, BufferMode mode, bool game_detected);

}  // namespace nurvo::service::capture::recording
