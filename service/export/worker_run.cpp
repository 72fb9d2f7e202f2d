#include "service/export/worker_run.h"

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/file.h"
#include "core/support/utf8.h"
#include "export/event.h"
#include "export/worker_output.h"

namespace nurvo::service::exporter {

namespace {

using ::nurvo::exporter::ExportEvent;

constexpr std::size_t read_buffer_bytes = 8 * 1024;
constexpr auto poll_interval = std::chrono::milliseconds(500);
// The watcher sleeps its interval in slices, so the export never waits long for it to end.
constexpr auto poll_slice = std::chrono::milliseconds(25);

// Applies one line to the progress and the result; false when reading must end.
struct LineReader {
    const ProgressCallback& progress;
    WorkerResult result;
    float last_progress = 0.0F;

    bool take(std::string_view line) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!utf8::is_valid(line)) {
            return false;
        }
        auto event = ::nurvo::exporter::parse_event(line);
        if (!event) {
            NURVO_LOG_DEBUG(log_target, "export worker: {}", line);
            return true;
        }
        std::visit(*this, event->event);
        return true;
    }

    void operator()(const ExportEvent::Progress& value) {
        last_progress = value.fraction;
        progress(value.fraction);
    }
    void operator()(const ExportEvent::Paused& value) {
        progress(value.paused ? -1.0F : last_progress);
    }
    void operator()(const ExportEvent::Done& value) { result = value.outcome; }
    void operator()(const ExportEvent::Error& value) { result = value.message; }
};

}  // namespace

WorkerResult read_worker_output(const ByteSource& output, const ProgressCallback& progress) {
    LineReader reader{progress, {}, 0.0F};
    std::array<char, read_buffer_bytes> buffer{};
    std::string pending;
    for (;;) {
        auto got = output(buffer);
        if (!got || *got == 0) {
            break;  // the end of the output (a broken pipe included) or a read error
        }
        pending.append(buffer.data(), *got);
        std::size_t begin = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n', begin)) {
            if (!reader.take(std::string_view(pending).substr(begin, end - begin))) {
                return std::move(reader.result);
            }
            begin = end + 1;
        }
        pending.erase(0, begin);
    }
    if (!pending.empty()) {
        std::ignore = reader.take(pending);  // a last line without its line feed
    }
    return std::move(reader.result);
}

void pause_during_games(const std::atomic<bool>& done, const ExportSources& sources,
                        std::string_view job, os::PipeWriter& input) {
    bool paused = false;  // the state last sent: running at first
    while (!done.load()) {
        const bool wanted = sources.pause_wanted();
        if (wanted != paused) {
            if (!input.write_all(wanted ? "pause\n" : "resume\n")) {
                input.close();
                return;
            }
            NURVO_LOG_INFO(log_target, "export {}: {}", job, wanted ? "pause" : "resume");
            paused = wanted;
        }
        for (auto slept = std::chrono::milliseconds(0); slept < poll_interval && !done.load();
             slept += poll_slice) {
            sources.clock->sleep_for(poll_slice);
        }
    }
    input.close();
}

Result<Outcome> Exports::run_in_worker(const std::filesystem::path& program,
                                       std::string_view job_id, const ::nurvo::exporter::Job& job,
                                       ExportSource source, const ProgressCallback& progress) {
    auto started = os::ChildProcess::start(program, {"export", ::nurvo::exporter::job_json(job)});
    if (!started) {
        return fail(fmt::format("cannot start the export worker: {}", started.error().message));
    }
    auto process = std::make_shared<os::ChildProcess>(std::move(*started));
    os::PipeReader output = process->take_output();
    if (!output.is_open()) {
        return fail("no worker output");
    }
    const std::string id(job_id);
    {
        // Running ids are refused before this point, so no entry of another export is replaced.
        auto jobs = jobs_.lock();
        jobs->insert_or_assign(id, process);
        // The service began stopping after this export started: its worker ends at once, as
        // the shutdown ended the others.
        if (stopping_.load()) {
            cancelled_.with([&](auto& cancelled) { cancelled.emplace(id); });
            std::ignore = process->ask_to_end();
            NURVO_LOG_INFO(log_target, "export {}: cancelled", id);
        }
    }

    os::PipeWriter input = process->take_input();
    std::atomic<bool> done{false};
    std::thread watcher;
    if (source == ExportSource::editor) {
        auto thread = sources_.start_thread("export-pause", [&done, this, &input, id] {
            pause_during_games(done, sources_, id, input);
        });
        if (thread) {
            watcher = std::move(*thread);
        } else {
            NURVO_LOG_WARN(log_target, "export {}: not paused while games run: {}", id,
                           thread.error().message);
            input.close();
        }
    } else {
        input.close();  // the worker reads the end of its input and is never paused
    }

    WorkerResult result = read_worker_output(
        [&output](std::span<char> buffer) { return output.read(buffer); }, progress);
    output.close();
    done.store(true);
    if (watcher.joinable()) {
        watcher.join();
    }

    std::shared_ptr<os::ChildProcess> entry;
    {
        auto jobs = jobs_.lock();
        if (auto found = jobs->find(id); found != jobs->end() && found->second == process) {
            entry = std::move(found->second);
            jobs->erase(found);
        }
    }
    // Waited for outside the lock: a cancel can no longer reach it, so its id is never reused
    // under a terminate.
    std::ignore = process->wait();
    entry.reset();
    // A worker ended outright (a cancel, a crash) leaves the temporary it writes through.
    if (!std::holds_alternative<Outcome>(result)) {
        std::ignore = ::nurvo::exporter::remove_worker_temporaries(os::path_from_utf8(job.output),
                                                                   process->id());
    }

    if (cancelled_.with([&](auto& cancelled) { return cancelled.erase(id); }) > 0) {
        return fail("cancelled");
    }
    if (auto* outcome = std::get_if<Outcome>(&result)) {
        return std::move(*outcome);
    }
    if (auto* error = std::get_if<std::string>(&result)) {
        return fail(std::move(*error));
    }
    return fail("the export worker stopped unexpectedly");
}

}  // namespace nurvo::service::exporter
