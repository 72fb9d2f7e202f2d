/*
 * Implements the crash-report page commands, turning each crash-report helper result into an
 * Answer that holds JSON text or failure text. Pending, read, dismiss and send answer at once.
 * Copy and reveal first resolve the id with crash::report_path. A refused id gets a future that is
 * already ready, and the platform is not touched. A resolved id runs its platform call on a
 * detached thread, and the future gets "null" or the platform's error text.
 */
#include "shell/crash/commands.h"

#include <exception>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/crash/report.h"
#include "core/json/writer.h"
#include "core/os/file.h"
#include "core/os/thread_name.h"

namespace nurvo::crash_commands {
namespace {

// The JSON text of a success that carries no value; dismiss and every successful blocking job
// answer it.
constexpr std::string_view null_text = "null";

// Quotes and escapes text through the shared JSON writer, so report fields can be spliced into
// hand-built JSON.
std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// Runs `work` on a thread of its own, so the caller's task never blocks on the shell call.
std::future<Answer> run_blocking(std::function<Result<void>()> work) {
    // The promise is shared with the detached thread, which may set it after this function has
    // returned; the caller keeps only the future.
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = answer->get_future();
    try {
        std::thread([answer, work = std::move(work)] {
            os::set_current_thread_name("nurvo-crash-job");
            Result<void> done = work();
            // The error message passes through unchanged, as the clipboard test's text does.
            answer->set_value(done ? Answer(std::string(null_text)) : fail(done.error().message));
        }).detach();
    } catch (const std::exception& error) {
        // std::thread throws when no thread can start; the future is then ready at once with this
        // text.
        answer->set_value(fail(fmt::format("blocking work did not complete: {}", error.what())));
    }
    return future;
}

std::future<Answer> on_report(std::shared_ptr<const media::Platform> platform,
                              const std::filesystem::path& data_dir, std::string_view id,
                              Result<void> (*call)(const media::Platform&,
                                                   const std::filesystem::path&)) {
    // An empty result means the id names no report; ids with "..", a backslash or an uppercase
    // prefix are refused this way.
    const std::optional<std::filesystem::path> path = crash::report_path(data_dir, id);
    if (!path) {
        // A promise set here answers the refusal without starting a thread.
        std::promise<Answer> refused;
        refused.set_value(fail(std::string(crash::no_such_report_text)));
        return refused.get_future();
    }
    // The platform pointer is captured by value so the Platform outlives this call for the
    // detached thread; the path is copied out of the optional.
    return run_blocking(
        [platform = std::move(platform), path = *path, call] { return call(*platform, path); });
}

}  // namespace

Answer crash_pending(const std::filesystem::path& data_dir) {
    std::string out = "[";
    for (const crash::PendingReport& report : crash::pending_reports(data_dir)) {
        // A comma goes before every element but the first, since only "[" is in out until one is
        // written.
        if (out.size() > 1) {
            out += ',';
        }
        out += "{\"id\":" + json_string(report.id) + ",\"kind\":" + json_string(report.kind) +
               ",\"time\":" + json_string(report.time) +
               ",\"summary\":" + json_string(report.summary) + "}";
    }
    out += ']';
    return out;
}

Answer crash_read(const std::filesystem::path& data_dir, std::string_view id) {
    Result<std::string> text = crash::read_report(data_dir, id);
    if (!text) {
        return fail(text.error().message);
    }
    return json_string(*text);
}

std::future<Answer> crash_copy(std::shared_ptr<const media::Platform> platform,
                               const std::filesystem::path& data_dir, std::string id) {
    return on_report(std::move(platform), data_dir, id,
                     [](const media::Platform& shell, const std::filesystem::path& file) {
                         return shell.copy_file_to_clipboard({file});
                     });
}

std::future<Answer> crash_reveal(std::shared_ptr<const media::Platform> platform,
                                 const std::filesystem::path& data_dir, std::string id) {
    return on_report(std::move(platform), data_dir, id,
                     [](const media::Platform& shell, const std::filesystem::path& file) {
                         return shell.reveal_in_folder(file);
                     });
}

// Ids that name no report are skipped, so the answer is always null.
Answer crash_dismiss(const std::filesystem::path& data_dir, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (const std::optional<std::filesystem::path> report = crash::report_path(data_dir, id)) {
            // An empty marker; a failure only leaves the report pending.
            if (Result<os::OutputFile> marker =
                    os::OutputFile::create(crash::seen_marker_path(*report))) {
                // The marker stays empty, and creating it over an old marker empties that too; a
                // close failure is ignored like a create failure.
                std::ignore = marker->close();
            }
        }
    }
    return std::string(null_text);
}

Answer crash_send(std::string_view /*id*/) {
    return fail(std::string(send_unavailable_text));
}

}  // namespace nurvo::crash_commands
