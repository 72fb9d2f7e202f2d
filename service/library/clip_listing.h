#pragma once
// The clips folder as the pipe's "list_clips" answer shows it: up to 2000 MP4 files (by name,
// taken in directory order), each with its size, last-write time and what its container says of
// picture size and duration, newest first.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "ipc/wire/clip_entry.h"

namespace nurvo::service::library {

inline constexpr std::size_t max_listed_clips = 2000;

// A listing under way: the folder's reader and how many entries may still be taken.
struct ClipListing {
    std::filesystem::directory_iterator next;
    std::size_t remaining = max_listed_clips;
};

// The next entry whose name ends in ".mp4" (any ASCII case, not its only dot at the start), or
// none at the end or when `remaining` is used up. Unreadable entries are skipped; unreadable
// files give zeros.
std::optional<ipc::ClipEntry> next_clip_entry(ClipListing& listing);

// The entries of `folder`, sorted by `modified`, newest first, then by file name descending.
// Empty when the folder cannot be read.
std::vector<ipc::ClipEntry> list_clip_entries(const std::filesystem::path& folder);

}  // namespace nurvo::service::library
