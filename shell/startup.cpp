/*
 * Prepares a primary start before the service runs: it turns the update-relaunch marker into the
 * background choice, carries out the one-time clips-folder migration into the settings file,
 * formats the autostart command and the application label, installs the file logger and writes the
 * start-up lines. Both markers follow one pattern: a file in the data folder asks for an action
 * and is removed once that action need not be repeated. apply_relaunch_marker should run before
 * log_startup_lines, since the logged "in the background" reads the background flag that the
 * marker may change.
 */
#include "shell/startup.h"

#include <system_error>

#include <fmt/format.h>

#include "core/config/settings_file.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/os/bounded_read.h"
#include "core/os/file.h"
#include "core/support/program_files.h"
#include "core/support/white_space.h"

namespace nurvo::startup {

// Only an update relaunch that was not already asked to start hidden looks at the marker; with
// background set the window stays hidden whatever the file says, so the file is left in place.
void apply_relaunch_marker(StartupArgs& args, const std::filesystem::path& data_dir) {
    if (!args.after_update || args.background) {
        return;
    }
    const std::filesystem::path marker = data_dir / relaunch_marker_name;
    const Result<std::string> content = os::read_regular_file(marker, 4096);  // a word
    // The comparison is exact after trimming: " show\n" keeps background false, while "Show", an
    // empty file, a missing file or a failed read all set it to true.
    args.background = !content || unicode::trim(*content) != "show";
    std::ignore = os::remove_file(marker);  // a leftover only repeats this choice next time
}

void migrate_clips_folder(const std::filesystem::path& data_dir,
                          const std::filesystem::path& default_clips_dir,
                          std::string_view other_product, const ErrorWriter& write_error) {
    const std::filesystem::path marker = data_dir / migration_marker_name;
    std::error_code error;
    // symlink_status looks at the marker entry itself without following a link; a missing entry or
    // any error gives a status that exists() rejects, so the migration is skipped.
    if (!std::filesystem::exists(std::filesystem::symlink_status(marker, error))) {
        return;
    }
    const std::filesystem::path config_path = data_dir / "config.toml";
    // Only the loaded config is used; the rest of the load's result is not consulted here.
    config::Config settings = config::load_settings(config_path).config;
    // An already configured clips folder is kept, and only the marker is removed. The parent
    // checks rule out a bare name and a root, whose parent is itself. Example: a default of
    // /home/u/Videos/A becomes /home/u/Videos/<other_product>.
    if (!settings.storage.clips_dir && default_clips_dir.has_parent_path() &&
        default_clips_dir.parent_path() != default_clips_dir) {
        settings.storage.clips_dir =
            os::path_to_utf8(default_clips_dir.parent_path() / os::path_from_utf8(other_product));
        if (Result<void> saved = config::save_settings(settings, config_path); !saved) {
            // The marker stays: the next start tries again.
            write_error(
                fmt::format("cannot keep the old clips folder: {}\n", saved.error().message));
            return;
        }
    }
    std::ignore = os::remove_file(marker);  // the settings now say it; a second run changes nothing
}

std::string autostart_command(const std::filesystem::path& executable) {
    return fmt::format("\"{}\" --background", os::path_to_utf8(executable));
}

std::filesystem::path program_to_start(const std::filesystem::path& executable) {
    // Only the file name is compared, so a recorder under any other name is returned unchanged.
    if (executable.filename() == os::path_from_utf8(program_files::recorder)) {
        return executable.parent_path() / os::path_from_utf8(program_files::front);
    }
    return executable;
}

std::string application_label(std::string_view product) {
    return fmt::format("{} {}", product, version);
}

void install_logger(const std::filesystem::path& log_file, bool verbose,
                    const ErrorWriter& write_error) {
    const log::LevelFilter level = verbose ? log::LevelFilter::debug : log::LevelFilter::info;
    if (Result<void> installed = log::FileLogger::install(log_file, level); !installed) {
        write_error(fmt::format("logging disabled: {}\n", installed.error().message));
    }
}

void log_startup_lines(const StartupArgs& args, const std::filesystem::path& data_dir,
                       const std::optional<std::filesystem::path>& previous_report) {
    NURVO_LOG_INFO(log_target, "Nurvo {} starting{} (data: {})", version,
                   args.background ? " in the background" : "", os::path_to_utf8(data_dir));
    if (previous_report) {
        // Only the report's file name is logged, not its folder.
        NURVO_LOG_WARN(log_target,
                       "the previous session did not shut down cleanly: crash report {}",
                       os::path_to_utf8(previous_report->filename()));
    }
    if (args.after_update) {
        NURVO_LOG_INFO(log_target, "started after an update (Nurvo {})", version);
    }
}

}  // namespace nurvo::startup
