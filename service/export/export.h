#pragma once
// Export control, the service's side of clip export: it takes a request from the window, chooses
// the output file, runs the export (a plain copy of a whole clip, a worker process, or in this
// process), forwards its progress, pauses editor exports while a game is played, lets the window
// cancel it, and puts the result in place.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/os/child_process.h"
#include "core/support/result.h"
#include "export/job.h"
#include "media/platform.h"
#include "service/clock.h"
#include "service/export/names.h"
#include "service/export/outside_records.h"
#include "service/export/request.h"
#include "service/guarded.h"
#include "service/library/clip_library.h"
#include "service/threads.h"

namespace nurvo::service::exporter {

inline constexpr std::string_view log_target = "davive::export";

// Called on the export's thread, never concurrently with itself: progress from 0 to 1, -1 while
// the worker is paused, the last progress again when it resumes.
using ProgressCallback = std::function<void(float)>;

// The texts of refusals that come before anything is written.
inline constexpr std::string_view job_running_text = "an export with this id is already running";
inline constexpr std::string_view clip_being_exported_text = "this clip is already being exported";

// What exports use of the rest of the service.
struct ExportSources {
    std::shared_ptr<const media::Platform> platform;
    std::shared_ptr<Clock> clock;
    ThreadStarter start_thread;
    // The program exports run in (with "export" and the job); none: exports run in the service.
    std::optional<std::filesystem::path> worker;
    // Whether an editor export should pause now: a game is detected and the settings do not
    // export while gaming.
    std::function<bool()> pause_wanted;
    // Where exports record the files they make outside the clips folder; empty: no records.
    std::filesystem::path records_dir;
};

class Exports {
  public:
    // Counts one export as running for as long as it lives.
    class Counted {
      public:
        explicit Counted(Exports& exports) : running_(exports.running_) { running_.fetch_add(1); }
        ~Counted() { running_.fetch_sub(1); }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;

      private:
        std::atomic<std::uint64_t>& running_;
    };

    // `clips` gives the clips and takes the new ones; it outlives the exports.
    Exports(ExportSources sources, library::ClipLibrary& clips);
    Exports(const Exports&) = delete;
    Exports& operator=(const Exports&) = delete;

    // Runs one export to its end: the output, or the failure text the window shows. Every path
    // leaves the count of running exports as it found it.
    Result<ExportOutput> export_clip(std::string_view job, const ExportRequest& request,
                                     const ProgressCallback& progress);
    // Ends the worker of the running export `job`, which then answers "cancelled". Does nothing
    // for an id that runs no worker (unknown, finished, a plain copy or an export in this
    // process).
    void cancel(std::string_view job);
    // The service is stopping: exports asked for from now on answer "cancelled" at once, a
    // whole-clip copy ends at its next piece, and every running worker is asked to end; each
    // of those exports answers "cancelled" and removes its temporary files.
    void stop_all();
    // After stop_all: waits, on the service's clock, until no export runs, that is until each
    // has answered and removed its files. Workers still running after `grace` are ended
    // outright. Gives up after `bound` (an export in this process cannot be ended), with a
    // warning: false.
    bool wait_until_ended(std::chrono::microseconds grace, std::chrono::microseconds bound);

    // How many exports run now.
    std::uint64_t running() const noexcept { return running_.load(); }
    // The process id of the worker of the running export `job`, while a cancel can reach it.
    std::optional<std::uint32_t> worker_id(std::string_view job);
    // Whether no export holds a job id, a temporary file, a worker or a cancel.
    bool holds_nothing();

    // The platform exports ask for a destination with, and the clips folder in effect.
    const media::Platform& platform() const noexcept { return *sources_.platform; }
    std::filesystem::path clips_dir() const { return library_.clips_dir(); }
    // Where the save dialog of an export to a file opens: the folder of the last export to a
    // file, else the user's videos folder (the folder that holds the default clips folder), each
    // when it is a folder that exists; never the clips folder in effect, whose clip of the
    // suggested name is the source itself (the clips folder's parent instead).
    std::filesystem::path save_dialog_folder();

  private:
    Result<ExportOutput> export_counted(std::string_view job, const ExportRequest& request,
                                        const ProgressCallback& progress);
    Result<Outcome> run_export(std::string_view job_id, const ExportRequest& request,
                               const std::filesystem::path& source,
                               const std::filesystem::path& temporary,
                               const ProgressCallback& progress);
    // worker_run.cpp: `job` in `program`: the worker's outcome, its error text, "cancelled"
    // after a cancel, or "the export worker stopped unexpectedly".
    Result<Outcome> run_in_worker(const std::filesystem::path& program, std::string_view job_id,
                                  const ::nurvo::exporter::Job& job, ExportSource source,
                                  const ProgressCallback& progress);

    const ExportSources sources_;
    library::ClipLibrary& library_;
    // The running worker exports by job id; a cancel terminates a worker only while its entry
    // is here, before its export has waited for it.
    Guarded<std::map<std::string, std::shared_ptr<os::ChildProcess>>> jobs_;
    Guarded<std::set<std::string>> cancelled_;
    std::atomic<std::uint64_t> running_{0};
    // Raised once by stop_all, under the job table's lock.
    std::atomic<bool> stopping_{false};
    // The naming mutex of exports: the job ids and temporary files of running exports.
    ExportNames names_;
    // The folder of the last export to a file, for the next save dialog.
    Guarded<std::optional<std::filesystem::path>> last_file_folder_;
    OutsideRecords records_;
};

}  // namespace nurvo::service::exporter
