#pragma once
// The programs of the Linux build, side by side in one folder.

#include <string_view>

namespace nurvo::program_files {

// The export worker's stream copy, started by the recorder for each export.
inline constexpr std::string_view export_worker = "nurvo-export";
// The export worker with the re-encode, to which nurvo-export hands compact jobs.
inline constexpr std::string_view reencode_worker = "nurvo-reencode";

}  // namespace nurvo::program_files
