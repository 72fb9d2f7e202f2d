#pragma once
// What may go to the recycle bin (or the trash): an existing regular file named by an absolute
// path. Folders, missing paths and links are refused before the system is asked anything, so a
// link never takes its target with it.

#include <filesystem>

#include "core/support/result.h"

namespace nurvo::desktop {

enum class EntryKind : unsigned char { missing, regular_file, folder, link, other };

// What is at `path`, without following a final link (each platform's file system says).
EntryKind entry_kind(const std::filesystem::path& path);

// "not a file: {path}" unless `absolute` and `kind` is a regular file.
Result<void> check_recyclable(const std::filesystem::path& path, bool absolute, EntryKind kind);

// check_recyclable with the path's own form and what the file system holds there.
Result<void> recycle_precheck(const std::filesystem::path& path);

}  // namespace nurvo::desktop
