#include "core/library/library.h"

#include <fmt/format.h>

#include "core/library/state_json.h"
#include "core/log/log.h"
#include "core/os/bounded_read.h"
#include "core/os/clock.h"
#include "core/os/file.h"
#include "core/support/time_conversions.h"

namespace nurvo::library {
namespace {

// Far above any real library file: a pipe, device or huge file in its place is unreadable.
constexpr std::uint64_t library_size_limit = 256 * os::mebibyte;

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += os::path_from_utf8(suffix);
    return result;
}

}  // namespace

Library::Library(std::filesystem::path clips_folder) : folder_(std::move(clips_folder)) {}

std::filesystem::path Library::file_path() const {
    return folder_ / os::path_from_utf8(library_file_name);
}

State& Library::state() {
    if (!state_) {
        try_load();
    }
    return state_ ? *state_ : unsaved_;
}

void Library::try_load() {
    const std::filesystem::path path = file_path();
    const std::string shown = os::path_to_utf8(path);
    auto bytes = os::read_regular_file(path, library_size_limit);
    if (!bytes) {
        if (bytes.error().is_not_found()) {
            state_.emplace();
            return;
        }
        // Anything else (no access, a sharing violation, a drive not there yet) may pass: keep
        // the real file and try again on the next call. Log each new reason once.
        const std::string reason = fmt::format("cannot read {}: {}", shown, bytes.error().message);
        if (reason != load_error_) {
            NURVO_LOG_WARN(log_target, "{}; library changes are not saved until it can be read",
                           reason);
            load_error_ = reason;
        }
        return;
    }

    auto parsed = state_from_json(*bytes);
    if (parsed) {
        state_ = std::move(*parsed);
        load_error_.clear();
        return;
    }
    NURVO_LOG_WARN(log_target, "{}: {}; starting an empty library state", shown,
                   parsed.error().message);
    auto moved = os::rename_replacing(path, sibling(path, ".bad"));
    if (!moved) {
        // Without the ".bad" copy the next save would destroy the only copy of the file.
        const std::string reason =
            fmt::format("cannot move {} aside: {}", shown, moved.error().message);
        if (reason != load_error_) {
            NURVO_LOG_WARN(log_target, "{}; library changes are not saved", reason);
            load_error_ = reason;
        }
        return;
    }
    state_.emplace();
    load_error_.clear();
}

Result<void> Library::save() {
    // A state handed out while the file could not be read is never written over the file; a
    // later call of state() reads it again first.
    if (!state_ && load_error_.empty()) {
        try_load();
    }
    if (!state_) {
        return fail(fmt::format("{}, so it is not overwritten", load_error_));
    }
    state_->version = 1;
    const std::string bytes = state_to_json(*state_);
    const std::filesystem::path path = file_path();
    const std::filesystem::path temporary = sibling(path, ".tmp");
    if (auto made = os::make_directories(folder_); !made) {
        return made;
    }
    if (auto written = os::write_file_durably(temporary, bytes); !written) {
        return written;
    }
    if (auto replaced = os::replace_file(temporary, path); !replaced) {
        return replaced;  // library.json.tmp stays behind
    }
    // The new file is in place; making its name durable too is best effort.
    (void)os::flush_directory(folder_);
    return {};
}

Result<void> Library::count_and_save() {
    count_change();
    if (auto saved = save(); !saved) {
        return fail(fmt::format("cannot save the library: {}", saved.error().message));
    }
    return {};
}

std::int64_t now_unix_seconds() noexcept {
    return unix_seconds_from_filetime(os::system_time_filetime_ticks());
}

}  // namespace nurvo::library
