/*
 * Defines the four ways an export's result is put in place, each a TargetPolicy chosen by
 * policy_of. check refuses a request before anything is made, reserve creates and reserves the
 * temporary through the naming helpers, and place moves the finished temporary to its final spot
 * and fills the answer. The library and clipboard targets take fresh names in a series and settle
 * late collisions while placing. The replace and file targets write to a fixed path: replace by
 * way of the Recycle Bin, file by one replacing rename, with its temporary recorded on the disk.
 */
#include "service/export/targets.h"

#include <tuple>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "export/job.h"
#include "export/run.h"
#include "media/desktop/desktop_texts.h"
#include "service/export/export.h"

namespace nurvo::service::exporter {

namespace {

namespace fs = std::filesystem;

std::string_view clipboard_suffix(ExportMode mode) {
    // Full gives "{stem} (clip).mp4"; any other mode gives "{stem} (Discord).mp4".
    return mode == ExportMode::full ? "clip" : "Discord";
}

// A new clip beside the source: "{stem} (trim).mp4", then "(trim 2)", …, taking the source's
// collections.
class LibraryTarget final : public TargetPolicy {
  public:
    Result<void> check(const TargetExport&, TargetRooms&) const override { return {}; }

    Result<Placement> reserve(const TargetExport& job, TargetRooms& rooms,
                              Reservation& reservation) const override {
        return reserve_new_name(rooms.names, reservation, job.clips, job.stem, "trim");
    }

    Result<void> place(const TargetExport& job, const Placement& placement, TargetRooms& rooms,
                       ExportOutput& answer) const override {
        // The placed path can differ from placement.output when a file took that name meanwhile,
        // so the answer is built from placed.
        auto placed = place_new_name(rooms.names, placement, job.stem, "trim");
        if (!placed) {
            return fail(std::move(placed.error()));
        }
        answer.path = os::path_to_utf8(*placed);
        // The id is the new file's name, e.g. "match (trim 2).mp4".
        answer.id = os::path_to_utf8(placed->filename());
        // A failed copy of collections only warns; the new clip exists and the export still
        // succeeds.
        if (auto copied = rooms.library.copy_collections(job.request.id, *answer.id); !copied) {
            NURVO_LOG_WARN(log_target, "export {}: collections not copied: {}", job.job,
                           copied.error().message);
        }
        return {};
    }
};

// The trimmed clip takes the source's name; the source goes to the Recycle Bin.
class ReplaceTarget final : public TargetPolicy {
  public:
    Result<void> check(const TargetExport& job, TargetRooms&) const override {
        // Replacing with the whole clip would send the source to the Recycle Bin for the same
        // content, so it is refused.
        if (job.request.whole_clip()) {
            return fail("nothing to trim: move the start or end first");
        }
        return {};
    }

    Result<Placement> reserve(const TargetExport& job, TargetRooms& rooms,
                              Reservation& reservation) const override {
        fs::path temporary = job.source;
        // "match.mp4" gives "match.trim.part". The temporary is fixed per source, so a second
        // replace of the same clip meets it in reserve_fixed and fails with
        // clip_being_exported_text.
        temporary.replace_extension("trim.part");
        return reserve_fixed(rooms.names, reservation, job.source, std::move(temporary),
                             clip_being_exported_text);
    }

    Result<void> place(const TargetExport& job, const Placement& placement, TargetRooms& rooms,
                       ExportOutput& answer) const override {
        // Recycling comes first: if it fails, the temporary is deleted and the source is
        // untouched. If the rename below then fails, the original is already in the Recycle Bin
        // and the trim stays at its temporary, whose path the error names.
        if (auto recycled = rooms.platform.move_to_recycle_bin(job.source); !recycled) {
            std::ignore = os::remove_file(placement.temporary);
            return fail(fmt::format(
                "the original could not be moved to the Recycle Bin ({}); nothing was changed",
                recycled.error().message));
        }
        if (auto renamed = os::rename_replacing(placement.temporary, job.source); !renamed) {
            return fail(fmt::format("cannot put the trimmed clip in place: {} (it is at {})",
                                    renamed.error().message,
                                    os::path_to_utf8(placement.temporary)));
        }
        NURVO_LOG_INFO(log_target, "export {}: replaced {} (original in the {})", job.job,
                       os::path_to_utf8(job.source), desktop::texts::recycle_bin_name());
        // The id is unchanged, since the result takes the source's own name.
        answer.id = job.request.id;
        return {};
    }
};

// A file in the clips folder's "Exports", "{stem} (clip).mp4" or "{stem} (Discord).mp4", put on
// the clipboard.
class ClipboardTarget final : public TargetPolicy {
  public:
    Result<void> check(const TargetExport& job, TargetRooms&) const override {
        const fs::path folder = exports_folder(job);
        // The folder is made here so that reserve_new_name can create its temporary inside it.
        if (auto made = os::make_directories(folder); !made) {
            return fail(fmt::format("cannot create {}: {}", os::path_to_utf8(folder),
                                    made.error().message));
        }
        return {};
    }

    Result<Placement> reserve(const TargetExport& job, TargetRooms& rooms,
                              Reservation& reservation) const override {
        return reserve_new_name(rooms.names, reservation, exports_folder(job), job.stem,
                                clipboard_suffix(job.request.mode));
    }

    Result<void> place(const TargetExport& job, const Placement& placement, TargetRooms& rooms,
                       ExportOutput& answer) const override {
        auto placed =
            place_new_name(rooms.names, placement, job.stem, clipboard_suffix(job.request.mode));
        if (!placed) {
            return fail(std::move(placed.error()));
        }
        answer.path = os::path_to_utf8(*placed);
        if (auto copied = rooms.platform.copy_file_to_clipboard({*placed}); !copied) {
            // The file stays in "Exports" when the clipboard copy fails, and the error tells where
            // it is.
            return fail(fmt::format("exported to {}, but copying to the clipboard failed: {}",
                                    answer.path, copied.error().message));
        }
        return {};
    }

  private:
    static fs::path exports_folder(const TargetExport& job) { return job.clips / "Exports"; }
};

// The file the user chose in the save dialog, replacing a file there.
class FileTarget final : public TargetPolicy {
  public:
    bool asks_for_destination() const noexcept override { return true; }

    Result<void> check(const TargetExport& job, TargetRooms&) const override {
        // reserve and check both dereference dest, which relies on this refusal of a missing one.
        if (!job.request.dest) {
            return fail("no destination chosen");
        }
        // Writing onto the clip itself (its path, a link to it, another name of it) would
        // replace the source with its own trim, without the Recycle Bin: refused before anything
        // is made.
        if (::nurvo::exporter::same_target(job.source, os::path_from_utf8(*job.request.dest))) {
            return fail(::nurvo::exporter::same_file_text, ErrorKind::invalid_input);
        }
        return {};
    }

    // The user's folder is not the clips folder, which the start tidies: the reservation is
    // recorded on the disk before it is made, for the next start to find if this process is
    // killed outright.
    Result<Placement> reserve(const TargetExport& job, TargetRooms& rooms,
                              Reservation& reservation) const override {
        const fs::path output = os::path_from_utf8(*job.request.dest);
        const fs::path temporary = part_of(output);
        // The record is written before the temporary exists. A failure only warns, and the export
        // goes on unrecorded.
        Result<OutsideRecord> record = rooms.records.write(temporary);
        if (!record) {
            NURVO_LOG_WARN(log_target, "export {}: {} is not recorded for the next start: {}",
                           job.job, os::path_to_utf8(temporary), record.error().message);
        }
        Result<Placement> reserved =
            reserve_fixed(rooms.names, reservation, output, temporary,
                          fmt::format("another export is writing {}", *job.request.dest));
        // When the reservation fails, record is dropped at return and its destructor deletes the
        // record file; once moved into the reservation, it lives until the export ends.
        if (reserved && record) {
            if (auto created = os::metadata_no_follow(temporary); created) {
                // The modification time of the temporary just created becomes the record's
                // reserved_ms.
                std::ignore = record->note_created(created->modified_ms);
            }
            reservation.keep_record(std::move(*record));
        }
        return reserved;
    }

    Result<void> place(const TargetExport&, const Placement& placement, TargetRooms& rooms,
                       ExportOutput& answer) const override {
        // One replacing rename: a failure keeps the user's old file.
        if (auto renamed = os::rename_replacing(placement.temporary, placement.output); !renamed) {
            return fail(fmt::format("cannot write {}: {}", answer.path, renamed.error().message));
        }
        // The folder is remembered only after a successful placement.
        rooms.last_file_folder.replace(placement.output.parent_path());
        return {};
    }
};

}  // namespace

const TargetPolicy& policy_of(ExportTarget target) noexcept {
    // Stateless function-local statics, made once and shared by all exports.
    static const LibraryTarget library;
    static const ReplaceTarget replace;
    static const ClipboardTarget clipboard;
    static const FileTarget file;
    switch (target) {
        case ExportTarget::library:
            return library;
        case ExportTarget::replace:
            return replace;
        case ExportTarget::clipboard:
            return clipboard;
        case ExportTarget::file:
            // The file case falls through to the return after the switch, so any value that
            // matches no case also gets the file policy.
            break;
    }
    return file;
}

}  // namespace nurvo::service::exporter
