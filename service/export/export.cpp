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
#include "mux/mp4read/reader.h"
#include "service/export/targets.h"
#include "service/export/worker_run.h"
#include "service/file_copy.h"
#include "service/library/clip_library.h"

namespace nurvo::service::exporter {

namespace {

namespace fs = std::filesystem;
using ::nurvo::exporter::Job;

// How often the shutdown looks whether the running exports have ended.
constexpr std::chrono::milliseconds shutdown_poll{10};

// The clip id without a final ".mp4" or ".MP4" (other spellings stay in the stem).
std::string_view stem_of(std::string_view id) {
    if (id.ends_with(".mp4") || id.ends_with(".MP4")) {
        id.remove_suffix(4);
    }
    return id;
}

std::uint64_t movie_duration_ms(const fs::path& clip) {
    auto movie = mp4read::read_file(clip);
    if (!movie || movie->movie_timescale == 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(
        std::llround(static_cast<double>(movie->movie_duration) / movie->movie_timescale * 1000.0));
}

// The whole clip in full quality: a plain copy, forced to disk before it is put in place. It
// ends early, "cancelled", once `stopped` answers true (the service is stopping).
Result<Outcome> copy_whole_clip(const fs::path& source, const fs::path& temporary,
                                const ProgressCallback& progress,
                                const std::function<bool()>& stopped) {
    auto copied = [&]() -> Result<std::uint64_t> {
        auto output = os::OutputFile::create(temporary);
        if (!output) {
            return fail(std::move(output.error()));
        }
        auto bytes = copy_file_into(source, *output, stopped);
        if (!bytes) {
            return bytes;
        }
        if (auto synced = output->sync().and_then([&] { return output->close(); }); !synced) {
            return fail(std::move(synced.error()));
        }
        return bytes;
    }();
    if (!copied && stopped()) {
        return fail("cancelled");
    }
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
      last_file_folder_(LockRank::alone),
      records_(sources_.records_dir) {}

fs::path Exports::save_dialog_folder() {
    const fs::path clips = library_.clips_dir();
    const std::optional<fs::path> last = last_file_folder_.copy();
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
        return copy_whole_clip(source, temporary, progress, [this] { return stopping_.load(); });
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
    const TargetExport target_job{job, request, std::move(*checked), library_.clips_dir(),
                                  std::string(stem_of(request.id))};
    const TargetPolicy& target = policy_of(request.target);
    TargetRooms rooms{names_, *sources_.platform, library_, last_file_folder_, records_};
    if (auto refused = target.check(target_job, rooms); !refused) {
        return fail(std::move(refused.error()));
    }
    Result<Placement> reserved = target.reserve(target_job, rooms, reservation);
    if (!reserved) {
        return fail(std::move(reserved.error()));
    }
    const Placement placement = std::move(*reserved);

    NURVO_LOG_INFO(log_target, "export {}: {} [{} ms → {}] {} → {} {}", job, request.id,
                   request.start_ms, end_text(request.end_ms), log_name(request.mode),
                   log_name(request.target), os::path_to_utf8(placement.output));

    auto outcome = run_export(job, request, target_job.source, placement.temporary, progress);
    if (!outcome) {
        std::ignore = os::remove_file(placement.temporary);
        return fail(std::move(outcome.error()));
    }

    ExportOutput answer{os::path_to_utf8(placement.output), std::nullopt, std::move(*outcome)};
    if (auto placed = target.place(target_job, placement, rooms, answer); !placed) {
        return fail(std::move(placed.error()));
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
    // Counted first: a shutdown that waits for the running exports either sees this one or
    // has raised the flag it reads here.
    if (stopping_.load()) {
        return fail("cancelled");
    }
    return export_counted(job, request, progress);
}

void Exports::cancel(std::string_view job) {
    auto jobs = jobs_.lock();
    const auto found = jobs->find(std::string(job));
    if (found == jobs->end()) {
        return;
    }
    cancelled_.with([&](auto& cancelled) { cancelled.emplace(job); });
    // The entry is still here, so the export has not waited for its worker yet: the process
    // is ours to end. A failure leaves the worker to finish; the export still answers
    // "cancelled".
    std::ignore = found->second->terminate();
    NURVO_LOG_INFO(log_target, "export {}: cancelled", job);
}

void Exports::stop_all() {
    auto jobs = jobs_.lock();
    // Raised under the table's lock: a worker registered after this sees it and is ended there.
    stopping_.store(true);
    for (const auto& [job, process] : *jobs) {
        cancelled_.with([&job = job](auto& cancelled) { cancelled.emplace(job); });
        // Asked first, so a worker can remove its own temporary even if this process cannot
        // wait for it; the export removes the rest once its worker has gone.
        std::ignore = process->ask_to_end();
        NURVO_LOG_INFO(log_target, "export {}: cancelled", job);
    }
}

bool Exports::wait_until_ended(std::chrono::microseconds grace, std::chrono::microseconds bound) {
    Clock& clock = *sources_.clock;
    const std::uint64_t begun_us = clock.now_us();
    bool ended_outright = false;
    while (running_.load() > 0) {
        const std::chrono::microseconds waited(clock.now_us() - begun_us);
        if (waited >= bound) {
            NURVO_LOG_WARN(log_target,
                           "{} export(s) still running at shutdown; the next start removes "
                           "what they leave",
                           running_.load());
            return false;
        }
        if (!ended_outright && waited >= grace) {
            // A worker that did not answer the request: ended at once, its export then removes
            // its files.
            ended_outright = true;
            // Under the table's lock: each export takes its entry out once its worker ends.
            const auto jobs = jobs_.lock();
            for (const auto& entry : *jobs) {
                std::ignore = entry.second->terminate();
            }
        }
        clock.sleep_for(shutdown_poll);
    }
    return true;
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
    if (!jobs_.with([](const auto& jobs) { return jobs.empty(); }) ||
        !cancelled_.with([](const auto& cancelled) { return cancelled.empty(); })) {
        return false;
    }
    auto names = names_.lock();
    return names->job_ids.empty() && names->temporaries.empty();
}

}  // namespace nurvo::service::exporter
