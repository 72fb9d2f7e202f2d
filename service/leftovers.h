#pragma once
// What a process killed outright leaves in the clips folder, found at the next start: a clip
// save's "Nurvo ….mp4.part" (its packets went with the ring, so it is removed), a session's
// "Nurvo Session ….mp4.part" (its data is the user's recording, so it is kept and named), and an
// export's files: the one the recorder reserves its output with ("… (trim).mp4.part",
// "Exports/… (clip).mp4.part", "X.trim.part") and the worker's temporary ("….{pid}.partial"),
// removed once no worker of that id runs. And, from the records exports keep in the data folder,
// what they left outside the clips folder (an export to a file the user chose).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/process_id.h"
#include "export/worker_output.h"

namespace nurvo::service::leftovers {

inline constexpr std::string_view log_target = "davive::clips";

struct Leftovers {
    std::vector<std::filesystem::path> session_parts;  // kept
    std::vector<std::filesystem::path> clip_parts;     // removed by tidy
    std::vector<std::filesystem::path> export_parts;   // removed by tidy
    // Removed by tidy unless their worker still runs.
    std::vector<::nurvo::exporter::FoundTemporary> worker_temporaries;
};

enum class PartKind { none, clip, session, export_output };

// What a file name is: an export's reserved output ("{stem} (trim).mp4.part", "… (trim 2)…",
// "… (clip)…", "… (Discord)…", or a replaced clip's "{stem}.trim.part"), a clip save's part
// ("Nurvo YYYY-MM-DD HH-MM-SS….mp4.part"), a session's ("Nurvo Session YYYY-MM-DD
// HH-MM-SS….mp4.part"), or none of these (another program's file).
PartKind part_kind(std::string_view file_name);

// The part files in `clips_dir`, and the export files in it and in its "Exports" folder, each
// list sorted by name; empty when a folder cannot be read.
Leftovers find(const std::filesystem::path& clips_dir);

// "an unfinished full-session recording was left: {path}".
std::string session_part_text(const std::filesystem::path& part);

// Logs each session part at WARN, and removes each clip part, each export part and each worker
// temporary whose worker no longer runs with an INFO line (a WARN when the removal fails).
// `runs` tells whether a process of that id runs.
void tidy(const Leftovers& found,
          const std::function<bool(std::uint32_t)>& runs = ::nurvo::os::process_runs);

// For each record of an export outside the clips folder (service/export/outside_records.h) in
// `records_folder`: removes the worker temporaries of its reservation whose worker no longer
// runs and the reservation itself while it is still the export's (a regular file, empty or not
// older than the reservation was), each with an INFO line, then the record. Only those exact
// names are touched. A record one of whose workers still runs is kept, with its files, for a
// later start; so is one whose files could not all be removed (a WARN each).
void tidy_outside(const std::filesystem::path& records_folder,
                  const std::function<bool(std::uint32_t)>& runs = ::nurvo::os::process_runs);

}  // namespace nurvo::service::leftovers
