#include "service/export/export.h"

#include <cmath>
#include <tuple>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/environment.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "export/pause_state.h"
#include "export/run.h"
#include "export/worker.h"
#include "media/desktop/desktop_texts.h"
#include "mux/mp4read/reader.h"
#include "service/export/worker_run.h"
#include "service/file_copy.h"
#include "service/library/clip_library.h"

namespace nurvo::service::exporter {

namespace {

namespace fs = std::filesystem;
using ::nurvo::exporter::Job;

// The job id and the temporary file of one export, reserved under the naming mutex until the
// export ends.
class Reservation {
  public:
    explicit Reservation(Guarded<ExportReservations>& names) : names_(names) {}
    ~Reservation() {
        auto names = names_.lock();
        if (job_) {
            names->job_ids.erase(*job_);
        }
        if (temporary_) {
            names->temporaries.erase(*temporary_);
        }
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    // False when an export with this id runs.
    bool take_job(std::string_view job) {
        auto names = names_.lock();
        if (!names->job_ids.emplace(job).second) {
            return false;
        }
        job_ = std::string(job);
        return true;
    }
    void keep_temporary(fs::path temporary) { temporary_ = std::move(temporary); }

  private:
    Guarded<ExportReservations>& names_;
    std::optional<std::string> job_;
    std::optional<fs::path> temporary_;
};

struct Placement {
    fs::path output;
    fs::path temporary;
};

fs::path part_of(const fs::path& output) {
    fs::path temporary = output;
    temporary += ".part";
    return temporary;
}

// The clip id without a final ".mp4" or ".MP4" (other spellings stay in the stem).
std::string_view stem_of(std::string_view id) {
    if (id.ends_with(".mp4") || id.ends_with(".MP4")) {
        id.remove_suffix(4);
    }
    return id;
}

// Creates the temporary file new, first removing a leftover that no running export owns (the
// caller has checked that none does).
Result<void> create_temporary(const fs::path& temporary) {
    std::ignore = os::remove_file(temporary);
    auto created = os::OutputFile::create_new(temporary);
    if (!created) {
        return fail(fmt::format("cannot create {}: {}", os::path_to_utf8(temporary),
                                created.error().message));
    }
    return created->close();
}

bool name_taken(const ExportReservations& names, const fs::path& candidate) {
    return names.temporaries.contains(part_of(candidate)) ||
           os::metadata_no_follow(candidate).has_value();
}

// The first free name of the folder whose temporary is not in use, its temporary created.
Result<Placement> reserve_new_name(Guarded<ExportReservations>& reserved, Reservation& reservation,
                                   const fs::path& folder, std::string_view stem,
                                   std::string_view suffix) {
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

// A fixed output whose temporary may not be in use by another export.
Result<Placement> reserve_fixed(Guarded<ExportReservations>& reserved, Reservation& reservation,
                                fs::path output, fs::path temporary, std::string_view in_use_text) {
    auto names = reserved.lock();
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

// Puts the temporary at the output without replacing anything: on "exists" the next free name
// of the same series. The output's final path.
Result<fs::path> place_new_name(Guarded<ExportReservations>& reserved, const Placement& placement,
                                const std::string& stem, std::string_view suffix) {
    auto names = reserved.lock();
    fs::path output = placement.output;
    for (;;) {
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

std::uint64_t movie_duration_ms(const fs::path& clip) {
    auto movie = mp4read::read_file(clip);
    if (!movie || movie->movie_timescale == 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::llround(static_cast<double>(movie->movie_duration) / movie->movie_timescale * 1000.0));
}

// The whole clip in full quality: a plain copy, forced to disk before it is put in place.
Result<Outcome> copy_whole_clip(const fs::path& source, const fs::path& temporary,
                                const ProgressCallback& progress) {
    auto copied = [&]() -> Result<std::uint64_t> {
        auto output = os::OutputFile::create(temporary);
        if (!output) {
            return fail(std::move(output.error()));
        }
        auto bytes = copy_file_into(source, *output);
        if (!bytes) {
            return bytes;
        }
        if (auto synced = output->sync().and_then([&] { return output->close(); }); !synced) {
            return fail(std::move(synced.error()));
        }
        return bytes;
    }();
    if (!copied) {
        return fail(fmt::format("cannot copy the clip: {}", copied.error().message));
    }
    progress(1.0F);
    return Outcome{*copied, movie_duration_ms(source), false, std::nullopt};
}

std::string end_text(const std::optional<std::uint64_t>& end_ms) {
    return end_ms ? fmt::format("{} ms", *end_ms) : std::string("end");
}

}  // namespace

Exports::Exports(ExportSources sources, library::ClipLibrary& clips)
    : sources_(std::move(sources)),
      library_(clips),
      jobs_(LockRank::export_jobs),
      cancelled_(LockRank::cancelled_exports),
      names_(LockRank::alone),
      last_file_folder_(LockRank::alone) {}

fs::path Exports::save_dialog_folder() {
    const fs::path clips = library_.clips_dir();
    const std::optional<fs::path> last = *last_file_folder_.lock();
    const fs::path videos = sources_.platform->default_clips_dir().parent_path();
    for (const fs::path& folder : {last.value_or(fs::path()), videos}) {
        const Result<os::FileInfo> found =
            folder.empty() ? Result<os::FileInfo>(fail("none")) : os::metadata(folder);
        if (found && found->type == os::FileType::directory &&
            !::nurvo::exporter::same_target(folder, clips)) {
            return folder;
        }
    }
    return clips.parent_path();
}

Result<Outcome> Exports::run_export(std::string_view job_id, const ExportRequest& request,
                                    const fs::path& source, const fs::path& temporary,
                                    const ProgressCallback& progress) {
    if (request.mode == ExportMode::full && request.whole_clip()) {
        return copy_whole_clip(source, temporary, progress);
    }
    const Job job{os::path_to_utf8(source),
                  os::path_to_utf8(temporary),
                  request.start_ms,
                  request.end_ms,
                  request.mode,
                  std::nullopt};
    const std::optional<fs::path>& worker = sources_.worker;
    if (worker && !os::environment_variable("NURVO_EXPORT_INPROC")) {
        return run_in_worker(*worker, job_id, job, request.source, progress);
    }
    // In this process: nothing pauses it and nothing can cancel it.
    const ::nurvo::exporter::PauseState never_paused;
    return ::nurvo::exporter::run(job, progress, never_paused);
}

Result<ExportOutput> Exports::export_counted(std::string_view job, const ExportRequest& request,
                                             const ProgressCallback& progress) {
    Reservation reservation(names_);
    if (!reservation.take_job(job)) {
        return fail(std::string(job_running_text));
    }
    auto checked = library_.clip_path(request.id);
    if (!checked) {
        return fail(std::move(checked.error()));
    }
    const fs::path source = std::move(*checked);
    const fs::path current = library_.clips_dir();
    const std::string stem(stem_of(request.id));
    const fs::path exports_folder = current / "Exports";
    const std::string_view clipboard_suffix = request.mode == ExportMode::full ? "clip" : "Discord";

    if (request.target == ExportTarget::replace && request.whole_clip()) {
        return fail("nothing to trim: move the start or end first");
    }
    if (request.target == ExportTarget::clipboard) {
        if (auto made = os::make_directories(exports_folder); !made) {
            return fail(fmt::format("cannot create {}: {}", os::path_to_utf8(exports_folder),
                                    made.error().message));
        }
    }
    if (request.target == ExportTarget::file && !request.dest) {
        return fail("no destination chosen");
    }
    // Writing onto the clip itself (its path, a link to it, another name of it) would replace
    // the source with its own trim, without the Recycle Bin: refused before anything is made.
    if (request.target == ExportTarget::file &&
        ::nurvo::exporter::same_target(source, os::path_from_utf8(*request.dest))) {
        return fail(::nurvo::exporter::same_file_text, ErrorKind::invalid_input);
    }
    Result<Placement> reserved = [&]() -> Result<Placement> {
        switch (request.target) {
            case ExportTarget::library:
                return reserve_new_name(names_, reservation, current, stem, "trim");
            case ExportTarget::replace: {
                fs::path temporary = source;
                temporary.replace_extension("trim.part");
                return reserve_fixed(names_, reservation, source, std::move(temporary),
                                     clip_being_exported_text);
            }
            case ExportTarget::clipboard:
                return reserve_new_name(names_, reservation, exports_folder, stem,
                                        clipboard_suffix);
            case ExportTarget::file: {
                const fs::path output = os::path_from_utf8(*request.dest);
                return reserve_fixed(names_, reservation, output, part_of(output),
                                     fmt::format("another export is writing {}", *request.dest));
            }
        }
        return fail("unknown export target");
    }();
    if (!reserved) {
        return fail(std::move(reserved.error()));
    }
    const Placement placement = std::move(*reserved);

    NURVO_LOG_INFO(log_target, "export {}: {} [{} ms → {}] {} → {} {}", job, request.id,
                   request.start_ms, end_text(request.end_ms), log_name(request.mode),
                   log_name(request.target), os::path_to_utf8(placement.output));

    auto outcome = run_export(job, request, source, placement.temporary, progress);
    if (!outcome) {
        std::ignore = os::remove_file(placement.temporary);
        return fail(std::move(outcome.error()));
    }

    ExportOutput answer{os::path_to_utf8(placement.output), std::nullopt, std::move(*outcome)};
    switch (request.target) {
        case ExportTarget::replace: {
            if (auto recycled = sources_.platform->move_to_recycle_bin(source); !recycled) {
                std::ignore = os::remove_file(placement.temporary);
                return fail(fmt::format(
                    "the original could not be moved to the Recycle Bin ({}); nothing was changed",
                    recycled.error().message));
            }
            if (auto renamed = os::rename_replacing(placement.temporary, source); !renamed) {
                return fail(fmt::format("cannot put the trimmed clip in place: {} (it is at {})",
                                        renamed.error().message,
                                        os::path_to_utf8(placement.temporary)));
            }
            NURVO_LOG_INFO(log_target, "export {}: replaced {} (original in the {})", job,
                           os::path_to_utf8(source), desktop::texts::recycle_bin_name());
            answer.id = request.id;
            break;
        }
        case ExportTarget::library:
        case ExportTarget::clipboard: {
            const bool library = request.target == ExportTarget::library;
            auto placed = place_new_name(names_, placement, stem,
                                         library ? std::string_view("trim") : clipboard_suffix);
            if (!placed) {
                return fail(std::move(placed.error()));
            }
            answer.path = os::path_to_utf8(*placed);
            if (library) {
                answer.id = os::path_to_utf8(placed->filename());
                if (auto copied = library_.copy_collections(request.id, *answer.id); !copied) {
                    NURVO_LOG_WARN(log_target, "export {}: collections not copied: {}", job,
                                   copied.error().message);
                }
            } else if (auto copied = sources_.platform->copy_file_to_clipboard({*placed});
                       !copied) {
                return fail(fmt::format("exported to {}, but copying to the clipboard failed: {}",
                                        answer.path, copied.error().message));
            }
            break;
        }
        case ExportTarget::file:
            // One replacing rename: a failure keeps the user's old file.
            if (auto renamed = os::rename_replacing(placement.temporary, placement.output);
                !renamed) {
                return fail(
                    fmt::format("cannot write {}: {}", answer.path, renamed.error().message));
            }
            *last_file_folder_.lock() = placement.output.parent_path();
            break;
    }

    const Outcome& done = answer.outcome;
    NURVO_LOG_INFO(log_target, "export {}: done, {} KB, {:.1f} s{}", job, done.bytes / 1024,
                   static_cast<double>(done.duration_ms) / 1000.0,
                   done.detail ? fmt::format(", re-encoded {}", *done.detail) : std::string());
    return answer;
}

Result<ExportOutput> Exports::export_clip(std::string_view job, const ExportRequest& request,
                                          const ProgressCallback& progress) {
    const Counted counted(*this);
    return export_counted(job, request, progress);
}

void Exports::cancel(std::string_view job) {
    auto jobs = jobs_.lock();
    const auto found = jobs->find(std::string(job));
    if (found == jobs->end()) {
        return;
    }
    cancelled_.lock()->emplace(job);
    // The entry is still here, so the export has not waited for its worker yet: the process
    // is ours to end. A failure leaves the worker to finish; the export still answers
    // "cancelled".
    std::ignore = found->second->terminate();
    NURVO_LOG_INFO(log_target, "export {}: cancelled", job);
}

void Exports::cancel_all() {
    std::vector<std::string> running;
    for (const auto& entry : *jobs_.lock()) {
        running.push_back(entry.first);
    }
    for (const std::string& job : running) {
        cancel(job);
    }
}

std::optional<std::uint32_t> Exports::worker_id(std::string_view job) {
    auto jobs = jobs_.lock();
    const auto found = jobs->find(std::string(job));
    if (found == jobs->end()) {
        return std::nullopt;
    }
    return found->second->id();
}

bool Exports::holds_nothing() {
    if (!jobs_.lock()->empty() || !cancelled_.lock()->empty()) {
        return false;
    }
    auto names = names_.lock();
    return names->job_ids.empty() && names->temporaries.empty();
}

}  // namespace nurvo::service::exporter
