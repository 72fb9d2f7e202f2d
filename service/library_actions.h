#pragma once
// The file operations of the library page and the pipe on the clips folder and the library
// store: the listing with its scan log line, the check that the folder a page shows is still the
// clips folder in effect, the clip and thumbnail paths, renaming, deleting and importing clips.
// They run on the caller's thread and take the Daemon's locks one at a time.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library/library.h"
#include "core/support/result.h"
#include "service/daemon.h"

namespace nurvo::service::library_actions {

inline constexpr std::string_view log_target = "davive::library_actions";

inline constexpr std::string_view folder_changed_text =
    "the clips folder changed: refresh the Library and try again";

// The clips folder in effect, unless a page listed another one since: then the refresh text.
Result<std::filesystem::path> clips_dir_checked(Daemon& daemon);

// Whether two paths name the same folder, by this system's path rules (folder_rules.h).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The existing clip file `id` of the checked clips folder.
Result<std::filesystem::path> clip_path(Daemon& daemon, std::string_view id);

// The cached picture named `key` in the library store's folder; no folder check.
std::optional<std::filesystem::path> thumb_path(Daemon& daemon, std::string_view key);

// The listing of the clips folder in effect; problems are described in its scan report.
library::Listing list(Daemon& daemon);

// Gives clip `id` the file name `title`.mp4 (cleaned, never replacing another file) and
// carries its favourite mark, collections, markers and index entry along.
Result<library::LibraryClip> rename(Daemon& daemon, std::string_view id, std::string_view title);

struct DeleteOutcome {
    std::vector<std::string> deleted;                          // in request order
    std::vector<std::pair<std::string, std::string>> failed;  // (id, why)
};
// Moves the clips to the recycle bin and forgets them in the library store.
DeleteOutcome delete_clips(Daemon& daemon, const std::vector<std::string>& ids);

struct ImportOutcome {
    std::vector<std::string> imported;                         // ids, in request order
    std::vector<std::pair<std::string, std::string>> skipped;  // (path as given, why)
};
// Copies MP4 files into the clips folder in effect (files already there are taken as they are)
// and, when `collection` is not empty, adds them to that collection.
ImportOutcome import(Daemon& daemon, const std::vector<std::filesystem::path>& paths,
                     std::string_view collection);

}  // namespace nurvo::service::library_actions
