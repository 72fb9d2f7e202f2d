#include "shell/crash/commands.h"

#include "core/crash/report.h"
#include "core/json/writer.h"
#include "core/os/file.h"
#include "shell/library/exported_paths.h"

namespace nurvo::commands {
namespace {

constexpr std::string_view null_text = "null";

std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// The shell call on the report `id` names: null, "no such crash report" or the call's text.
Answer on_report(const media::Platform& platform, const std::filesystem::path& data_dir,
                 std::string_view id,
                 Result<void> (*call)(const media::Platform&, const std::filesystem::path&)) {
    const std::optional<std::filesystem::path> path = crash::report_path(data_dir, id);
    if (!path) {
        return fail(std::string(crash::no_such_report_text));
    }
    const Result<void> done = call(platform, *path);
    if (!done) {
        return fail(done.error().message);
    }
    return std::string(null_text);
}

}  // namespace

Answer crash_pending(const std::filesystem::path& data_dir) {
    std::string out = "[";
    for (const crash::PendingReport& report : crash::pending_reports(data_dir)) {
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

Answer crash_copy(const media::Platform& platform, const std::filesystem::path& data_dir,
                  std::string_view id) {
    return on_report(platform, data_dir, id, library::copy_path_blocking);
}

Answer crash_reveal(const media::Platform& platform, const std::filesystem::path& data_dir,
                    std::string_view id) {
    return on_report(platform, data_dir, id, library::reveal_path_blocking);
}

Answer crash_dismiss(const std::filesystem::path& data_dir, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (const std::optional<std::filesystem::path> report = crash::report_path(data_dir, id)) {
            // An empty marker; a failure only leaves the report pending.
            if (Result<os::OutputFile> marker = os::OutputFile::create(crash::seen_marker_path(*report))) {
                std::ignore = marker->close();
            }
        }
    }
    return std::string(null_text);
}

Answer crash_send(std::string_view /*id*/) {
    return fail(std::string(send_unavailable_text));
}

Answer account_status() {
    return fail(std::string(account_disabled_text));
}

Answer account_cancel() {
    return fail(std::string(account_disabled_text));
}

Answer account_sign_in() {
    return fail(std::string(account_disabled_text));
}

Answer account_open_security() {
    return fail(std::string(account_disabled_text));
}

Answer account_sign_out() {
    return std::string(null_text);
}

Answer account_blocker() {
    return json_string(account_disabled_text);
}

}  // namespace nurvo::commands
