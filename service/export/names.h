#pragma once
// The naming mutex of exports: the job ids and the temporary files of running exports, so that
// two of them never share a job id, a temporary file or a final name. A temporary is created
// and reserved in one step under it, and a free final name is chosen and taken under it.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "service/export/outside_records.h"
#include "service/guarded.h"

namespace nurvo::service::exporter {

// What running exports hold.
struct ExportReservations {
    std::set<std::string> job_ids;
    std::set<std::filesystem::path> temporaries;
};
using ExportNames = Guarded<ExportReservations>;

// Where an export's result goes and the temporary file it is written through first.
struct Placement {
    std::filesystem::path output;
    std::filesystem::path temporary;
};

// "{output}.part": the temporary of an output.
std::filesystem::path part_of(const std::filesystem::path& output);

// The job id and the temporary file of one export, reserved until the export ends.
class Reservation {
  public:
    explicit Reservation(ExportNames& names) : names_(names) {}
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // False when an export with this id runs.
    bool take_job(std::string_view job);
    // Called under the naming mutex, with the temporary just created.
    void keep_temporary(std::filesystem::path temporary) { temporary_ = std::move(temporary); }
    // The record of a temporary outside the clips folder, removed with the reservation, once
    // the export has removed or placed its files.
    void keep_record(OutsideRecord record) { record_ = std::move(record); }

  private:
    ExportNames& names_;
    std::optional<std::string> job_;
    std::optional<std::filesystem::path> temporary_;
    std::optional<OutsideRecord> record_;
};

// The first free name "{stem} ({suffix}).mp4", "{stem} ({suffix} 2).mp4", … of `folder` whose
// temporary no running export holds, its temporary created and reserved.
Result<Placement> reserve_new_name(ExportNames& names, Reservation& reservation,
                                   const std::filesystem::path& folder, std::string_view stem,
                                   std::string_view suffix);

// A fixed output with its temporary created and reserved; fails with `in_use_text` while
// another export holds that temporary.
Result<Placement> reserve_fixed(ExportNames& names, Reservation& reservation,
                                std::filesystem::path output, std::filesystem::path temporary,
                                std::string_view in_use_text);

// Puts the temporary at the output without replacing anything: on "exists" the next free name
// of the same series. The output's final path.
Result<std::filesystem::path> place_new_name(ExportNames& names, const Placement& placement,
                                             std::string_view stem, std::string_view suffix);

}  // namespace nurvo::service::exporter
