#pragma once
// An export in a worker process: the program started with "export" and the job, its event lines
// read into progress calls and a result, pause and resume written to it while a game is played.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/os/child_process.h"
#include "core/support/result.h"
#include "export/job.h"
#include "service/export/export.h"

namespace nurvo::service::exporter {

// What the worker's lines left: nothing yet, an outcome (a done line) or an error line's text.
// A later done or error line replaces an earlier one.
using WorkerResult = std::variant<std::monostate, Outcome, std::string>;

// Reads bytes of the worker's output into `buffer`; 0 at its end.
using ByteSource = std::function<Result<std::size_t>(std::span<char> buffer)>;

// Reads the worker's output line by line (through an 8 KiB buffer; CR LF ends a line too) to
// its end, a read error or a line that is not UTF-8; calls `progress` for progress and paused
// lines; lines that do not parse are logged at debug and skipped.
WorkerResult read_worker_output(const ByteSource& output, const ProgressCallback& progress);

// The pause watcher of an editor export: every 500 ms on `clock`, until `done`, it writes
// "pause" while `pause_wanted` (a game is detected, unless storage.export_while_gaming) and
// "resume" once not, each only on a change. Closes `input` when it ends.
void pause_during_games(const std::atomic<bool>& done, const ExportSources& sources,
                        std::string_view job, os::PipeWriter& input);

}  // namespace nurvo::service::exporter
