/*
 * Reserves the names of running exports under the naming mutex. A free final name in a series, or
 * a fixed output, is chosen; its ".part" temporary is created on disk and inserted in the shared
 * set; and the Reservation is given that temporary, so its destructor releases it along with the
 * job id. A name counts as taken when another export holds its temporary or when anything exists
 * at its path. place_new_name later renames the temporary onto the output without replacing,
 * moving on through the same series if a file took the name meanwhile.
 */
#include "service/export/names.h"

#include <tuple>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "export/worker.h"

namespace nurvo::service::exporter {

namespace {

namespace fs = std::filesystem;

// Creates the temporary file new, first removing a leftover that no running export owns (the
// caller has checked that none does).
Result<void> create_temporary(const fs::path& temporary) {
    // The removal's result is ignored; if something still blocks the path, the failure of
    // create_new below is what gets reported.
    std::ignore = os::remove_file(temporary);
    auto created = os::OutputFile::create_new(temporary);
    if (!created) {
        return fail(fmt::format("cannot create {}: {}", os::path_to_utf8(temporary),
                                created.error().message));
    }
    // The empty file only has to exist, to hold the name on the disk; a failed close also fails
    // the reservation.
    return created->close();
}

// The candidate is looked up by its ".part" name, so two exports choosing in one folder skip each
// other's outputs before either has placed a file. metadata_no_follow also counts a dangling link
// at the path as taken.
bool name_taken(const ExportReservations& names, const fs::path& candidate) {
    return names.temporaries.contains(part_of(candidate)) ||
           os::metadata_no_follow(candidate).has_value();
}

}  // namespace

// Appends rather than replacing the extension: "clip.mp4" gives "clip.mp4.part", which keeps the
// output's own extension in the name.
fs::path part_of(const fs::path& output) {
    fs::path temporary = output;
    temporary += ".part";
    return temporary;
}

// Each erase undoes only what this reservation inserted itself. record_ is a member, destroyed
// after this body, so the record file is removed after the lock has been released.
Reservation::~Reservation() {
    auto names = names_.lock();
    if (job_) {
        names->job_ids.erase(*job_);
    }
    if (temporary_) {
        names->temporaries.erase(*temporary_);
    }
}

bool Reservation::take_job(std::string_view job) {
    auto names = names_.lock();
    // For an id that is already held, emplace reports false and job_ stays unset, so this
    // destructor never erases the other export's id.
    if (!names->job_ids.emplace(job).second) {
        return false;
    }
    job_ = std::string(job);
    return true;
}

Result<Placement> reserve_new_name(ExportNames& reserved, Reservation& reservation,
                                   const fs::path& folder, std::string_view stem,
                                   std::string_view suffix) {
    // Choosing the name, creating the temporary and inserting it all happen under one lock, so no
    // other export can pick the same name between the check and the insert.
    auto names = reserved.lock();
    const fs::path output = ::nurvo::exporter::output_path(
        folder, stem, suffix,
        [&](const fs::path& candidate) { return name_taken(*names, candidate); });
    Placement placement{output, part_of(output)};
    if (auto created = create_temporary(placement.temporary); !created) {
        return fail(std::move(created.error()));
    }
    names->temporaries.insert(placement.temporary);
    reservation.keep_temporary(placement.temporary);
    return placement;
}

Result<Placement> reserve_fixed(ExportNames& reserved, Reservation& reservation, fs::path output,
                                fs::path temporary, std::string_view in_use_text) {
    auto names = reserved.lock();
    // Only the exports of this process are checked here; a stale ".part" on the disk that no entry
    // covers is deleted by create_temporary.
    if (names->temporaries.contains(temporary)) {
        return fail(std::string(in_use_text));
    }
    if (auto created = create_temporary(temporary); !created) {
        return fail(std::move(created.error()));
    }
    names->temporaries.insert(temporary);
    reservation.keep_temporary(temporary);
    return Placement{std::move(output), std::move(temporary)};
}

Result<fs::path> place_new_name(ExportNames& reserved, const Placement& placement,
                                std::string_view stem, std::string_view suffix) {
    auto names = reserved.lock();
    fs::path output = placement.output;
    for (;;) {
        // already_exists means a file took the output after reservation; output_path then gives
        // the next free name of the series, e.g. "(trim)" taken → "(trim 2)", and the rename is
        // retried. Any other error ends the loop.
        auto renamed = os::rename_no_replace(placement.temporary, output);
        if (renamed) {
            return output;
        }
        if (renamed.error().kind != ErrorKind::already_exists) {
            return fail(fmt::format("cannot write {}: {}", os::path_to_utf8(output),
                                    renamed.error().message));
        }
        output = ::nurvo::exporter::output_path(
            output.parent_path(), stem, suffix,
            [&](const fs::path& candidate) { return name_taken(*names, candidate); });
    }
}

}  // namespace nurvo::service::exporter
