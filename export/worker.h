#pragma once
// The export worker process: one job from the command line, JSON event lines on standard output,
// "pause" and "resume" lines on standard input.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "export/event.h"
#include "export/pause_state.h"
#include "export/run.h"

namespace nurvo::exporter {

// Writes the event as one line on standard output, the whole line under one lock so lines of
// the two worker threads never mix. When the line cannot be written the parent has gone: the
// process ends at once, without further output.
void emit(const ExportEvent& event);

// Where events go; emit in the worker, a list in tests.
using EventSink = std::function<void(const ExportEvent&)>;

// The next line of the input without its line feed; none at the end of the input; an error
// when reading failed.
using LineSource = std::function<Result<std::optional<std::string>>()>;

// The control thread's loop over `next_line`: each line trimmed of white space; exactly "pause"
// sets the state and "resume" clears it, each answered by a paused event with the new value
// (also when it did not change); other lines are ignored. The end of the input, a failed read
// or a line that is not UTF-8 ends the loop and clears the state, so a paused export goes on
// when its parent has gone.
void control_loop(const LineSource& next_line, PauseState& state, const EventSink& sink);

// The worker's control thread: control_loop over standard input into emit. Afterwards, where the
// system can tell, it waits for standard output's reader to go and then ends the process.
void stdin_control_loop(PauseState& state);

// The worker's progress throttle: reports a value when it is at least 1 or at least 0.01 above
// the last reported one (the first always is), rounded to three decimals.
class ProgressReporter {
  public:
    explicit ProgressReporter(EventSink sink) : sink_(std::move(sink)) {}
    void reset() noexcept { last_ = -1.0F; }
    void operator()(float progress);

  private:
    EventSink sink_;
    float last_ = -1.0F;
};

// The first free name in `folder`: "{stem} ({suffix}).mp4", then "{stem} ({suffix} 2).mp4",
// "{stem} ({suffix} 3).mp4", ...: the first one whose metadata cannot be read.
std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view suffix);
// The same names in the same order: the first for which `taken` is false.
std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view suffix,
                                  const std::function<bool(const std::filesystem::path&)>& taken);

// The worker procedure for the job text: priority, control thread, job, run (`compact` running
// a compact job: `transcode` where the re-encode is linked in), final line. Returns 0 after a
// done line, 1 after an export error, 2 when the job text is not a job.
int worker_main(std::string_view job_text, const CompactRun& compact);

// Ends the worker process with `status` without running static destructors (its control thread
// may still be reading standard input).
[[noreturn]] void end_worker(int status) noexcept;

}  // namespace nurvo::exporter
