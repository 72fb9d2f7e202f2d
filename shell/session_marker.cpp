/*
 * Writes the marker text to a ".tmp" sibling in the data folder, renames it over the marker, then
 * flushes the folder so the rename itself is stored too. end_session deletes the marker.
 */
#include "shell/session_marker.h"

#include <fmt/format.h>

#include "core/os/file.h"

namespace nurvo::crash {

std::string session_marker_text(std::string_view label, std::uint64_t started, std::uint64_t pid) {
    return fmt::format("app={}\nstarted={}\npid={}\n", label, started, pid);
}

Result<void> begin_session(const std::filesystem::path& data_dir, std::string_view label,
                           std::uint64_t started, std::uint64_t pid) {
    // The data folder is made first, since the temporary file goes into it.
    if (Result<void> made = os::make_directories(data_dir); !made) {
        return made;
    }
    const std::filesystem::path marker = data_dir / session_marker_name;
    std::filesystem::path temporary = marker;
    temporary += ".tmp";
    if (Result<void> written =
            os::write_file_durably(temporary, session_marker_text(label, started, pid));
        !written) {
        return written;
    }
    if (Result<void> renamed = os::rename_replacing(temporary, marker); !renamed) {
        // A failed rename removes the temporary file, ignoring errors, and returns the rename's
        // failure.
        std::ignore = os::remove_file(temporary);
        return renamed;
    }
    return os::flush_directory(data_dir);
}

void end_session(const std::filesystem::path& data_dir) noexcept {
    std::ignore = os::remove_file(data_dir / session_marker_name);
}

}  // namespace nurvo::crash
