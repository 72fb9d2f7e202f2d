#pragma once
// Where an export's result goes, each target in one place: whether the window asks the user for
// the destination, what the target refuses or prepares before anything is made, the output and
// temporary it reserves, and how it puts the finished result in place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/platform.h"
#include "service/export/names.h"
#include "service/export/outside_records.h"
#include "service/export/request.h"
#include "service/guarded.h"
#include "service/library/clip_library.h"

namespace nurvo::service::exporter {

// One export as its target sees it.
struct TargetExport {
    std::string_view job;
    const ExportRequest& request;
    std::filesystem::path source;  // the clip's file
    std::filesystem::path clips;   // the clips folder in effect
    std::string stem;              // the clip id without a final ".mp4" or ".MP4"
};

// What the targets use of the exports and the rest of the service.
struct TargetRooms {
    ExportNames& names;
    const media::Platform& platform;
    library::ClipLibrary& library;
    // The folder of the last export to a file, for the next save dialog.
    Guarded<std::optional<std::filesystem::path>>& last_file_folder;
    // Where a target that writes outside the clips folder records its files.
    OutsideRecords& records;
};

class TargetPolicy {
  public:
    virtual ~TargetPolicy() = default;

    // Whether the window asks for the destination in a save dialog (the request's `dest`); the
    // other targets ignore what the page sent there.
    virtual bool asks_for_destination() const noexcept { return false; }
    // Refusals and preparations before anything of the export is made.
    virtual Result<void> check(const TargetExport& job, TargetRooms& rooms) const = 0;
    // The output and its temporary, created and held by `reservation`.
    virtual Result<Placement> reserve(const TargetExport& job, TargetRooms& rooms,
                                      Reservation& reservation) const = 0;
    // Puts the finished temporary in place and fills in the answer's path and id.
    virtual Result<void> place(const TargetExport& job, const Placement& placement,
                               TargetRooms& rooms, ExportOutput& answer) const = 0;

  protected:
    TargetPolicy() = default;
    TargetPolicy(const TargetPolicy&) = default;
    TargetPolicy& operator=(const TargetPolicy&) = default;
};

const TargetPolicy& policy_of(ExportTarget target) noexcept;

}  // namespace nurvo::service::exporter
