#include "export/worker.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/thread_name.h"
#include "core/support/utf8.h"
#include "core/support/white_space.h"
#include "export/os/worker_os.h"
#include "export/run.h"
#include "export/worker_output.h"

namespace nurvo::exporter {

PauseState& worker_pause_state() noexcept {
    static PauseState state;
    return state;
}

namespace {

// The worker's temporary file, for the roads that end the process before the job does. It
// lives as long as the process: the process ends without running destructors.
OwnedTemporary& worker_temporary() {
    static OwnedTemporary temporary;
    return temporary;
}

// The parent has gone (or asked the worker to end): the job's temporary goes with the process.
[[noreturn]] void end_unfinished() {
    worker_temporary().end();
    os::end_process(1);
}

// Another thread is ending the process and has taken the temporary away, which made the job
// fail: that thread exits at once, with its own status, so this one reports nothing and waits.
[[noreturn]] void wait_for_the_end() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

}  // namespace

void emit(const ExportEvent& event) {
    static std::mutex output_lock;
    const std::string line = write_event_json(event) + "\n";
    const std::lock_guard lock(output_lock);
    if (!os::write_standard_output(line)) {
        end_unfinished();
    }
}

void control_loop(const LineSource& next_line, PauseState& state, const EventSink& sink) {
    for (;;) {
        Result<std::optional<std::string>> line = next_line();
        if (!line || !*line || !utf8::is_valid(**line)) {
            break;
        }
        const std::string_view command = unicode::trim(**line);
        if (command == "pause" || command == "resume") {
            const bool paused = command == "pause";
            state.set(paused);
            sink(ExportEvent{ExportEvent::Paused{paused}});
        }
    }
    state.set(false);
}

namespace {

// Lines of standard input; the terminator is dropped, a last line without one is still a line.
class StandardInputLines {
  public:
    Result<std::optional<std::string>> next() {
        for (;;) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (ended_) {
                if (pending_.empty()) {
                    return std::optional<std::string>();
                }
                return std::exchange(pending_, std::string());
            }
            std::uint8_t buffer[4096];
            const os::InputRead read = os::read_standard_input(buffer);
            switch (read.event) {
                case os::InputEvent::data:
                    pending_.append(reinterpret_cast<const char*>(buffer), read.bytes);
                    break;
                case os::InputEvent::end:
                    ended_ = true;
                    break;
                case os::InputEvent::failed:
                    return fail("cannot read standard input");
                case os::InputEvent::output_closed:
                    end_unfinished();
            }
        }
    }

  private:
    std::string pending_;
    bool ended_ = false;
};

}  // namespace

void stdin_control_loop(PauseState& state) {
    StandardInputLines lines;
    control_loop([&lines] { return lines.next(); }, state, emit);
    if (os::wait_until_output_closed()) {
        end_unfinished();  // nobody can read the outcome any more
    }
}

void ProgressReporter::operator()(float progress) {
    // NaN fails both comparisons and is never reported; infinity passes and is written as null.
    if (progress >= 1.0F || progress - last_ >= 0.01F) {
        last_ = progress;
        const float rounded = std::round(progress * 1000.0F) / 1000.0F;
        sink_(ExportEvent{ExportEvent::Progress{rounded}});
    }
}

std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view suffix) {
    return output_path(folder, stem, suffix, [](const std::filesystem::path& candidate) {
        return ::nurvo::os::metadata_no_follow(candidate).has_value();
    });
}

std::filesystem::path output_path(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view suffix,
                                  const std::function<bool(const std::filesystem::path&)>& taken) {
    for (std::uint64_t n = 1;; ++n) {
        const std::string name = n == 1 ? fmt::format("{} ({}).mp4", stem, suffix)
                                        : fmt::format("{} ({} {}).mp4", stem, suffix, n);
        std::filesystem::path candidate = folder / ::nurvo::os::path_from_utf8(name);
        if (!taken(candidate)) {
            return candidate;
        }
    }
}

int worker_main(std::string_view job_text, const CompactRun& compact) {
    os::end_on_request([] { worker_temporary().end(); });
    os::lower_process_priority();
    PauseState& pause = worker_pause_state();
    std::thread([&pause] {
        ::nurvo::os::set_current_thread_name("export-control");
        stdin_control_loop(pause);
    }).detach();

    Result<Job> job = parse_job(job_text);
    if (!job) {
        emit(ExportEvent{ExportEvent::Error{fmt::format("bad job: {}", job.error().message)}});
        return 2;
    }
    ProgressReporter reporter(emit);
    reporter.reset();
    Result<Outcome> outcome = run_into_output(
        *job, [&reporter](float p) { reporter(p); }, pause, compact, worker_temporary());
    if (!outcome) {
        if (worker_temporary().ended()) {
            wait_for_the_end();
        }
        emit(ExportEvent{ExportEvent::Error{outcome.error().message}});
        return 1;
    }
    emit(ExportEvent{ExportEvent::Done{std::move(*outcome)}});
    return 0;
}

void end_worker(int status) noexcept {
    os::end_process(status);
}

}  // namespace nurvo::exporter
