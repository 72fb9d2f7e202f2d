#pragma once
// What the library learns about one clip file: kind, recording time and game from its name,
// and duration, picture size, frame rate and sound tracks from its MP4 container.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/library/state.h"
#include "mux/mp4read/reader.h"

namespace nurvo::library {

enum class ProbeOutcome : std::uint8_t {
    read,          // the container was read
    invalid_data,  // the file is not an MP4 this reader understands: unreadable for good
    os_error,      // the file could not be opened or read just now (locked, busy, gone)
};

struct ClipProbe {
    IndexEntry entry;
    ProbeOutcome outcome = ProbeOutcome::read;

    // Only what the file itself says may be kept in the index until the file changes; a
    // failure of the moment is not.
    bool cacheable() const noexcept { return outcome != ProbeOutcome::os_error; }
};

// Probes the file at `path` named `id`; `bytes` and `modified_ms` are the folder scan's values
// and go into the entry unchanged. Never fails: an unreadable container gives readable false
// and zero media fields. Touches no library state.
ClipProbe probe_clip(const std::filesystem::path& path, std::string_view id, std::uint64_t bytes,
                     std::int64_t modified_ms);

// The media fields of `entry` from a read container.
void fill_media_fields(IndexEntry& entry, const mp4read::Mp4Info& info);

}  // namespace nurvo::library
