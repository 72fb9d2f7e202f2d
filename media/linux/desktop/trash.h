#pragma once
// Moving a file to the trash after the freedesktop.org Trash specification 1.0: the home trash
// for a file on the home trash's file system, else the trash at the top of the file's own file
// system ($topdir/.Trash/$uid or $topdir/.Trash-$uid). Files are renamed, never copied, so a
// file system without a usable trash is an error.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "core/support/result.h"

namespace nurvo::trash {

struct TrashSetup {
    std::optional<std::filesystem::path> home_trash;  // $XDG_DATA_HOME/Trash
    uid_t uid = 0;

    // From $XDG_DATA_HOME (absolute only), else $HOME/.local/share, and the real user id.
    static TrashSetup current();
};

// Moves `file` (an absolute path to a regular file; anything else is "not a file: {}") into
// the trash with its info file. Errors: "cannot move {} to the trash: {}", "{} is still there".
Result<void> move_to_trash(const std::filesystem::path& file, const TrashSetup& setup);

}  // namespace nurvo::trash
