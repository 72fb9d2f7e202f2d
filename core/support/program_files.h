#pragma once
// The programs of the Linux build, side by side in one folder. `nurvo` is the one the user
// starts: it answers the command line itself and hands everything that needs the desktop or
// media libraries to the others, which take over its process. The Windows build is the single
// Nurvo.exe.

#include <string_view>

namespace nurvo::program_files {

inline constexpr std::string_view front = "nurvo";
// The recorder: the service, the tray, the window and the local commands.
inline constexpr std::string_view recorder = "nurvo-recorder";
// The export worker's stream copy, started by the recorder for each export.
inline constexpr std::string_view export_worker = "nurvo-export";
// The export worker with the re-encode, to which nurvo-export hands compact jobs.
inline constexpr std::string_view reencode_worker = "nurvo-reencode";

}  // namespace nurvo::program_files
