/*
 * Lists a folder's MP4 files for the pipe. A ClipListing keeps the directory reader and the count
 * left between calls to next_clip_entry. That function hands each MP4 name to entry_for, which
 * reads the container and the file metadata. list_clip_entries drains it and sorts the result.
 */
#include "service/library/clip_listing.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <system_error>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "mux/mp4read/reader.h"

namespace nurvo::service::library {
namespace {

bool has_mp4_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    const std::string_view extension = name.substr(dot + 1);
    // Lowers ASCII capitals only. The digit needs no lowering, so "clip.MP4" matches and
    // "clip.mp4v" fails on length.
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return extension.size() == 3 && lower(extension[0]) == 'm' && lower(extension[1]) == 'p' &&
           extension[2] == '4';
}

// Movie duration in milliseconds, computed in floating point, truncated and saturated.
std::uint64_t duration_ms(const mp4read::Mp4Info& info) {
    if (info.movie_timescale == 0) {
        return 0;
    }
    // For example, 3003 units at timescale 30000 give 100.1 ms, truncated to 100.
    const double ms = static_cast<double>(info.movie_duration) /
                      static_cast<double>(info.movie_timescale) * 1000.0;
    // Converting a double at or above 2^64 to uint64_t is undefined, hence the clamp.
    constexpr double limit = 18446744073709551616.0;  // 2^64
    return ms >= limit ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
}

ipc::ClipEntry entry_for(const std::filesystem::path& path) {
    ipc::ClipEntry entry;
    entry.path = os::path_to_utf8(path);
    entry.file_name = os::path_to_utf8(path.filename());
    // An unreadable container leaves width, height and duration at their defaults.
    if (auto info = mp4read::read_file(path)) {
        const auto video = std::find_if(info->tracks.begin(), info->tracks.end(),
                                        [](const auto& track) { return track.handler == "vide"; });
        if (video != info->tracks.end()) {
            entry.width = video->width;
            entry.height = video->height;
        }
        entry.duration_ms = duration_ms(*info);
    }
    if (auto metadata = os::metadata(path)) {
        entry.bytes = metadata->size_bytes;
        entry.modified = metadata->modified_ms / 1000;
    }
    return entry;
}

}  // namespace

std::optional<ipc::ClipEntry> next_clip_entry(ClipListing& listing) {
    if (listing.remaining == 0) {
        return std::nullopt;
    }
    // The count drops before the scan, so a call that finds nothing still uses one.
    --listing.remaining;
    for (std::error_code error; listing.next != std::filesystem::directory_iterator();
         listing.next.increment(error)) {
        if (error) {
            // The reader cannot go on past an entry it failed to read.
            listing.next = std::filesystem::directory_iterator();
            break;
        }
        std::filesystem::path path = listing.next->path();
        if (has_mp4_extension(os::path_to_utf8(path.filename()))) {
            // Advancing first lets the next call start after this file. If advancing fails, the
            // listing ends but this entry is still returned.
            listing.next.increment(error);
            if (error) {
                listing.next = std::filesystem::directory_iterator();
            }
            return entry_for(path);
        }
    }
    return std::nullopt;
}

std::vector<ipc::ClipEntry> list_clip_entries(const std::filesystem::path& folder) {
    std::vector<ipc::ClipEntry> clips;
    std::error_code error;
    ClipListing listing{std::filesystem::directory_iterator(folder, error)};
    if (error) {
        return clips;
    }
    while (auto entry = next_clip_entry(listing)) {
        clips.push_back(std::move(*entry));
    }
    // The cap applies in directory order before this sort, so with over 2000 files the list holds
    // the first ones read, not the newest.
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.file_name > b.file_name;
    });
    return clips;
}

}  // namespace nurvo::service::library
