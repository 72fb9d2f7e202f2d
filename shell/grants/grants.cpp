/*
 * Keeps the three grant records of Grants and answers checks against them. Each call first turns
 * the page's text or path into a PathKey under the stored rules, then takes only the mutex of the
 * part it reads or changes. Offered and exported keys go into bounded RecentPaths sets, while the
 * clips folder is one optional key that each grant replaces. check_exported does its disk checks
 * after the lock is released: the path must still be a regular file, seen without following a
 * link, and must have an mp4 extension.
 */
#include "shell/grants/grants.h"

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/file_info.h"

namespace nurvo::grants {

void Grants::offer_paths(const std::vector<std::filesystem::path>& paths) {
    std::vector<PathKey> keys;
    keys.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        // The keys are built before the lock is taken, so normalising a path never runs under the
        // mutex. The batch is then inserted under one lock in the given order, so a repeated path
        // ends up as the newest.
        keys.push_back(PathKey::of(path, rules_));
    }
    const std::lock_guard lock(offered_mutex_);
    for (const PathKey& key : keys) {
        offered_.insert(key);
    }
}

bool Grants::is_offered(std::string_view text) const {
    const PathKey key = PathKey::of(text, rules_);
    const std::lock_guard lock(offered_mutex_);
    return offered_.contains(key);
}

void Grants::grant_clips_folder(const std::filesystem::path& folder) {
    PathKey key = PathKey::of(folder, rules_);
    const std::lock_guard lock(clips_folder_mutex_);
    clips_folder_ = std::move(key);
}

bool Grants::matches_clips_folder(std::string_view text) const {
    const PathKey key = PathKey::of(text, rules_);
    const std::lock_guard lock(clips_folder_mutex_);
    return clips_folder_ && *clips_folder_ == key;
}

void Grants::record_exported(std::string_view text) {
    const PathKey key = PathKey::of(text, rules_);
    const std::lock_guard lock(exported_mutex_);
    exported_.insert(key);
}

Result<std::filesystem::path> Grants::check_exported(std::string_view text) const {
    const PathKey key = PathKey::of(text, rules_);
    {
        const std::lock_guard lock(exported_mutex_);
        if (!exported_.contains(key)) {
            return fail(fmt::format("not a file Nurvo exported: {}", text));
        }
    }
    // The result is made from the page's own text, not from the key, so "/d//kept.mp4" comes back
    // with its doubled separator.
    std::filesystem::path path = os::path_from_utf8(text);
    // A link planted where an export was is not followed: only the written file itself counts.
    const Result<os::FileInfo> info = os::metadata_no_follow(path);
    if (!info || info->type != os::FileType::file) {
        return fail(fmt::format("not found: {}", text));
    }
    if (!has_mp4_extension(path)) {
        return fail(fmt::format("not an MP4: {}", text));
    }
    return path;
}

bool has_mp4_extension(const std::filesystem::path& path) {
    const std::string name = os::path_to_utf8(path.filename());
    const std::size_t dot = name.rfind('.');
    // dot == 0 rejects ".mp4", and name.size() - dot != 4 demands exactly three characters after
    // the dot: for "a.mp4" the size is 5 and dot is 1, giving 4.
    if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) {
        return false;
    }
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(name[dot + 1]) == 'm' && lower(name[dot + 2]) == 'p' && name[dot + 3] == '4';
}

}  // namespace nurvo::grants
