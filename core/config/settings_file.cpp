#include "core/config/settings_file.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/config/validate.h"
#include "core/os/bounded_read.h"
#include "core/os/file.h"
#include "core/support/utf8.h"

namespace nurvo::config {
namespace {

// One lock for every save in the process; it also guards the set of files that were found
// unreadable at their last load, which the next save sets aside before replacing them.
struct SaveState {
    std::mutex mutex;
    std::set<std::filesystem::path> unreadable;
};

SaveState& save_state() {
    static SaveState state;
    return state;
}

void remember_unreadable(const std::filesystem::path& path, bool unreadable) {
    SaveState& state = save_state();
    std::lock_guard lock(state.mutex);
    if (unreadable) {
        state.unreadable.insert(path);
    } else {
        state.unreadable.erase(path);
    }
}

// Far above any real settings file: a pipe, device or huge file in its place is unreadable.
constexpr std::uint64_t settings_size_limit = 1 * os::mebibyte;

// The whole file as UTF-8 text; a file that is not UTF-8 is a read failure.
Result<std::string> read_text(const std::filesystem::path& path) {
    Result<std::string> bytes = os::read_regular_file(path, settings_size_limit);
    if (bytes && !utf8::is_valid(*bytes)) {
        return fail("the file is not valid UTF-8 text");
    }
    return bytes;
}

void migrate(Config& config, std::vector<std::string>& warnings) {
    if (config.version < 2) {
        if (config.audio.separate_tracks) {
            warnings.emplace_back(
                "config rev 1 \u2192 2: microphone is now mixed into the main audio track "
                "(audio.separate_tracks = false)");
        }
        config.audio.separate_tracks = false;
    }
    if (config.version < 3 && config.overlay.corner == OverlayCorner::top_right) {
        config.overlay.corner = OverlayCorner::top_center;
    }
    config.version = current_version;
}

// Sets aside a file that the last load could not read, so the save does not destroy it. A file
// that has gone meanwhile needs nothing; any other failure stops the save.
Result<void> set_aside_unreadable(SaveState& state, const std::filesystem::path& path) {
    if (state.unreadable.count(path) == 0) {
        return {};
    }
    Result<void> moved = os::rename_replacing(path, settings_sibling(path, "toml.bad"));
    if (!moved && !moved.error().is_not_found()) {
        return moved;
    }
    state.unreadable.erase(path);
    return {};
}

}  // namespace

std::filesystem::path settings_sibling(const std::filesystem::path& path,
                                       std::string_view extension) {
    std::filesystem::path sibling = path;
    sibling.replace_extension(os::path_from_utf8(extension));
    return sibling;
}

LoadedSettings load_settings(const std::filesystem::path& path) {
    LoadedSettings loaded;
    Result<std::string> text = read_text(path);
    remember_unreadable(path, !text && !text.error().is_not_found());
    if (!text) {
        if (!text.error().is_not_found()) {
            loaded.warnings.push_back(
                fmt::format("could not read config ({}); using defaults", text.error().message));
        }
    } else if (Result<Config> parsed = Config::from_toml(*text)) {
        loaded.config = std::move(*parsed);
        migrate(loaded.config, loaded.warnings);
    } else {
        const std::filesystem::path bad = settings_sibling(path, "toml.bad");
        (void)os::rename_replacing(path, bad);  // the defaults are used either way
        loaded.warnings.push_back(
            fmt::format("config was invalid ({}); moved to {} and reset to defaults",
                        parsed.error().message, os::path_to_utf8(bad)));
    }
    std::vector<std::string> repairs = validate_settings(loaded.config);
    loaded.warnings.insert(loaded.warnings.end(), std::make_move_iterator(repairs.begin()),
                           std::make_move_iterator(repairs.end()));
    return loaded;
}

Result<void> save_settings(const Config& config, const std::filesystem::path& path) {
    SaveState& state = save_state();
    std::lock_guard lock(state.mutex);

    if (path.has_parent_path()) {
        if (Result<void> made = os::make_directories(path.parent_path()); !made) {
            return made;
        }
    }
    std::string text;
    if (Result<void> written = config.to_toml(text); !written) {
        return fail(fmt::format("config is always serializable: {}", written.error().message));
    }

    const std::filesystem::path temporary = settings_sibling(path, "toml.tmp");
    Result<void> replaced = os::write_file_durably(temporary, text);
    if (replaced) {
        replaced = set_aside_unreadable(state, path);
    }
    if (replaced) {
        replaced = os::replace_file(temporary, path);
    }
    if (!replaced) {
        (void)os::remove_file(temporary);  // a failed clean-up changes nothing for the caller
        return replaced;
    }
    // The new file is in place; making its name durable too is best effort.
    (void)os::flush_directory(path.has_parent_path() ? path.parent_path()
                                                     : std::filesystem::path("."));
    return {};
}

}  // namespace nurvo::config
