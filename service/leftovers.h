#pragma once
// What a process killed outright leaves in the clips folder, found at the next start: a clip
// save's "Nurvo ….mp4.part" (its packets went with the ring, so it is removed) and a session's
// "Nurvo Session ….mp4.part" (its data is the user's recording, so it is kept and named).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::service::leftovers {

inline constexpr std::string_view log_target = "davive::clips";

struct Leftovers {
    std::vector<std::filesystem::path> session_parts;  // kept
    std::vector<std::filesystem::path> clip_parts;     // removed by tidy
};

enum class PartKind { none, clip, session };

// What a file name is: a clip save's part ("Nurvo YYYY-MM-DD HH-MM-SS….mp4.part"), a session's
// ("Nurvo Session YYYY-MM-DD HH-MM-SS….mp4.part"), or neither (another program's file).
PartKind part_kind(std::string_view file_name);

// The part files in `clips_dir`, each list sorted by name; empty when it cannot be read.
Leftovers find(const std::filesystem::path& clips_dir);

// "an unfinished full-session recording was left: {path}".
std::string session_part_text(const std::filesystem::path& part);

// Logs each session part at WARN, and removes each clip part with an INFO line (a WARN when
// the removal fails).
void tidy(const Leftovers& found);

}  // namespace nurvo::service::leftovers
