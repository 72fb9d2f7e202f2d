#pragma once
// The primary start's preparations that do not depend on the system: the update-relaunch
// marker, the clips-folder migration, the start-with-Windows command, the file logger and the
// start-up log lines.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/startup_args.h"

namespace nurvo::startup {

inline constexpr std::string_view log_target = "Nurvo::startup";
inline constexpr std::string_view version = "1.1.0";
inline constexpr std::string_view relaunch_marker_name = "update-relaunch";
inline constexpr std::string_view migration_marker_name = "migrated-from-nurvo";

using ErrorWriter = std::function<void(std::string_view)>;

// After an update relaunch (after_update without background): reads "update-relaunch" in the
// data folder; content "show" (blanks around it aside) keeps the window, anything else, an
// empty file, no file or a read error starts hidden. The file is deleted either way. With
// background set nothing is read or deleted.
void apply_relaunch_marker(StartupArgs& args, const std::filesystem::path& data_dir);

// The one-time clips-folder migration, when "migrated-from-nurvo" is in the data folder: with no
// clips folder configured, the other flavour's default clips folder (beside this flavour's
// `default_clips_dir`, named `other_product`) is saved as the configured one. The marker is
// deleted unless the save fails, which writes "cannot keep the old clips folder: {}".
void migrate_clips_folder(const std::filesystem::path& data_dir,
                          const std::filesystem::path& default_clips_dir,
                          std::string_view other_product, const ErrorWriter& write_error);

// "\"{executable}\" --background".
std::string autostart_command(const std::filesystem::path& executable);

// The program the user starts, which the autostart entry names: the front program `nurvo` beside
// `executable` when that is the Linux build's recorder `nurvo-recorder`, else `executable`.
std::filesystem::path program_to_start(const std::filesystem::path& executable);

// "{product} 1.1.0".
std::string application_label(std::string_view product);

// Installs the file logger at info (debug when verbose); on failure writes "logging disabled:
// {}" and goes on without a log file.
void install_logger(const std::filesystem::path& log_file, bool verbose,
                    const ErrorWriter& write_error);

// The start-up lines: "Nurvo 1.1.0 starting[ in the background] (data: {})", after an unclean
// end of the previous run "the previous session did not shut down cleanly: crash report {}"
// (the report's file name), and after an update "started after an update (Nurvo 1.1.0)".
void log_startup_lines(const StartupArgs& args, const std::filesystem::path& data_dir,
                       const std::optional<std::filesystem::path>& previous_report = {});

}  // namespace nurvo::startup
