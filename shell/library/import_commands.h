#pragma once
// The import sheet's commands: the file dialog (its files offered to the page), the clips
// folder dialog (its folder granted once it passes the folder check) and the import of offered
// paths into the clips folder.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "media/window_handle.h"
#include "service/library/clip_library.h"
#include "shell/grants/grants.h"
#include "shell/settings/settings_commands.h"

namespace nurvo::library_commands {

inline constexpr std::string_view pick_files_title = "Import clips into Nurvo";
inline constexpr std::string_view pick_folder_title = "Folder for your Nurvo clips";
inline constexpr std::string_view not_offered_text = "not offered by the app";
inline constexpr std::string_view not_offered_log =
    "library: import of a path the app didn't offer refused";

// The picked files' texts, in order, each offered; [] when cancelled.
Result<std::string> pick_files_command(service::library::ClipLibrary& clips, grants::Grants& grants,
                                       std::optional<media::WindowHandle> owner);
// The picked folder's text, granted as the clips folder; null when cancelled; the check's text
// when the folder cannot hold clips (the grant is then unchanged).
Result<std::string> pick_folder_command(service::library::ClipLibrary& clips,
                                        grants::Grants& grants,
                                        std::optional<media::WindowHandle> owner,
                                        const settings_commands::FolderCheck& check);
// {"imported":[ids],"skipped":[[path, why],...]}: the offered paths go to the service's import;
// the others are skipped after the service's own skips, each with a warning that names no path.
Result<std::string> import_command(service::library::ClipLibrary& clips,
                                   const grants::Grants& grants,
                                   const std::vector<std::string>& paths,
                                   const std::optional<std::string>& collection);

}  // namespace nurvo::library_commands
