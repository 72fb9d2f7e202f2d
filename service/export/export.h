#pragma once
// Export control, the service's side of clip export: it takes a request from the window, chooses
// the output file, runs the export (a plain copy of a whole clip, a worker process, or in this
// process), forwards its progress, pauses editor exports while a game is played, lets the window
// cancel it, and puts the result in place.

#include <functional>
#include <string_view>

#include "core/support/result.h"
#include "service/daemon.h"
#include "service/export/request.h"

namespace nurvo::service::exporter {

inline constexpr std::string_view log_target = "davive::export";

// Called on the export's thread, never concurrently with itself: progress from 0 to 1, -1 while
// the worker is paused, the last progress again when it resumes.
using ProgressCallback = std::function<void(float)>;

// The texts of refusals that come before anything is written.
inline constexpr std::string_view job_running_text = "an export with this id is already running";
inline constexpr std::string_view clip_being_exported_text = "this clip is already being exported";

// Runs one export to its end: the output, or the failure text the window shows. Every path
// leaves `exports_running` as it found it.
Result<ExportOutput> export_clip(Daemon& daemon, std::string_view job, const ExportRequest& request,
                                 const ProgressCallback& progress);

// Ends the worker of the running export `job`, which then answers "cancelled". Does nothing for
// an id that runs no worker (unknown, finished, a plain copy or an export in this process).
void cancel(Daemon& daemon, std::string_view job);

// Cancels every running worker export (the service is stopping).
void cancel_all(Daemon& daemon);

}  // namespace nurvo::service::exporter
