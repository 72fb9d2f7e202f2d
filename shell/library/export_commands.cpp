/*
 * Backs the clip viewer's export command. When the target's policy asks for a destination,
 * export_command opens the save dialog, suggesting a name built by suggested_export_name;
 * otherwise it clears any dest the page sent. It then runs the export with a callback from
 * export_progress_callback, which turns progress reports into throttled events through Emit. A
 * finished export's path is recorded in Grants as exported, which lets the exported-path commands
 * accept it later, and the output becomes the JSON answer.
 */
#include "shell/library/export_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/json/writer.h"
#include "core/os/file.h"
#include "core/support/unicode.h"
#include "core/support/utf8.h"
#include "service/export/targets.h"

namespace nurvo::library_commands {
namespace {

namespace exporter = service::exporter;

// Path separators never reach this test, because only the last path part is kept before the
// characters are scanned.
bool replaced_by_dash(char32_t c) {
    if (unicode::is_control(c)) {
        return true;
    }
    switch (c) {
        case U'<':
        case U'>':
        case U':':
        case U'"':
        case U'|':
        case U'?':
        case U'*':
            return true;
        default:
            return false;
    }
}

// The "paused" key is written only for a pause, so a running report carries just "job" and "p".
std::string progress_payload(std::string_view job, float p, bool paused) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("job");
    writer.string(job);
    writer.key("p");
    writer.floating(static_cast<double>(p));  // null when not finite
    if (paused) {
        writer.key("paused");
        writer.boolean(true);
    }
    writer.end_object();
    return out;
}

// A missing id or detail is written as null rather than left out, so every answer has all six
// keys.
std::string result_json(const exporter::ExportOutput& output) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("id");
    if (output.id) {
        writer.string(*output.id);
    } else {
        writer.null();
    }
    writer.key("path");
    writer.string(output.path);
    writer.key("bytes");
    writer.unsigned_integer(output.outcome.bytes);
    writer.key("duration_ms");
    writer.unsigned_integer(output.outcome.duration_ms);
    writer.key("reencoded");
    writer.boolean(output.outcome.reencoded);
    writer.key("detail");
    if (output.outcome.detail) {
        writer.string(*output.outcome.detail);
    } else {
        writer.null();
    }
    writer.end_object();
    return out;
}

}  // namespace

std::string suggested_export_name(const exporter::ExportRequest& request) {
    // Example: dest "C:\clips\a:b.mp4" keeps "a:b.mp4", becomes "a-b.mp4", loses ".mp4" and ends
    // as "a-b.mp4"; without a dest the clip id is used the same way.
    const std::string source = utf8::replace_invalid(request.dest ? *request.dest : request.id);
    std::string_view name = source;
    // Both separators count on every platform, so "x/y\z" keeps "z".
    if (const std::size_t separator = name.find_last_of("\\/");
        separator != std::string_view::npos) {
        name.remove_prefix(separator + 1);
    }
    std::string cleaned;
    // Each scalar is either copied as its own bytes or replaced by a single '-', whatever its
    // encoded length.
    for (std::size_t at = 0; at < name.size();) {
        const unicode::Decoded decoded = unicode::decode_at(name, at);
        if (replaced_by_dash(decoded.scalar)) {
            cleaned += '-';
        } else {
            cleaned.append(name.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    // Trailing dots go, and the blanks they uncover with them, so that a name of dots and
    // blanks alone (" . . ") is empty, as Windows would make it.
    std::string text(unicode::trim(cleaned));
    // Repeats until a pass changes nothing. For "x. ." the first pass drops "." and then the
    // uncovered blank, leaving "x."; the second pass leaves "x"; the third changes nothing and
    // ends the loop.
    for (std::size_t before = 0; before != text.size();) {
        before = text.size();
        while (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        text.resize(unicode::trim_end(text).size());
    }
    // The test is exact and runs once: "clip.MP4" becomes "clip.MP4.mp4", and "a.mp4.mp4" comes
    // back unchanged.
    if (text.ends_with(".mp4")) {
        text.resize(text.size() - 4);
    }
    if (text.empty()) {
        text = "Nurvo clip";
    }
    return text + ".mp4";
}

exporter::ProgressCallback export_progress_callback(std::string job, Emit emit) {
    // Owned by the export's callback alone: it is called on one thread, one report at a time.
    struct Progress {
        float last = -1.0F;
        bool paused = false;
    };
    // The state lives in this mutable lambda, copied with it. last starts at -1, so the first
    // report, even 0, passes the 0.01 rise test.
    return [job = std::move(job), emit = std::move(emit), state = Progress{}](float v) mutable {
        // A negative value means a pause. The event carries the last finite progress, or 0 when
        // none has been reached yet.
        if (v < 0.0F) {
            state.paused = true;
            emit(export_progress_event, progress_payload(job, std::max(state.last, 0.0F), true));
            return;
        }
        // After last 0.50, a report of 0.505 is dropped and 0.52 is sent. NaN fails both
        // comparisons, so it is sent only as the first report after a pause; +infinity passes v >=
        // 1.
        if (v >= 1.0F || v - state.last >= 0.01F || state.paused) {
            state.paused = false;
            if (std::isfinite(v)) {
                state.last = v;  // a value that is not finite never holds later reports back
            }
            emit(export_progress_event, progress_payload(job, v, false));
        }
    };
}

Result<std::string> export_command(service::exporter::Exports& exports, grants::Grants& grants,
                                   std::string_view job, exporter::ExportRequest request,
                                   const Emit& emit, std::optional<media::WindowHandle> owner) {
    // Only targets that ask for a destination get a dest, the dialog's path. For the rest the
    // page's dest is cleared and serves only as the suggested name.
    if (exporter::policy_of(request.target).asks_for_destination()) {
        const Result<std::optional<std::filesystem::path>> picked =
            exports.platform().pick_save_path(owner, export_dialog_title,
                                              suggested_export_name(request),
                                              exports.save_dialog_folder());
        // A dialog error answers with its message; a closed dialog (empty optional) answers
        // "cancelled"; in both cases nothing is exported.
        if (!picked) {
            return fail(picked.error().message);
        }
        if (!*picked) {
            return fail("cancelled");
        }
        request.dest = utf8::replace_invalid(os::path_to_utf8(**picked));
    } else {
        request.dest.reset();
    }
    const Result<exporter::ExportOutput> output =
        exports.export_clip(job, request, export_progress_callback(std::string(job), emit));
    if (!output) {
        return fail(output.error().message);
    }
    // Recorded only after a successful export, so only files an export actually wrote pass
    // check_exported later.
    grants.record_exported(output->path);
    return result_json(*output);
}

Result<std::string> cancel_export_command(service::exporter::Exports& exports,
                                          std::string_view job) {
    exports.cancel(job);
    return std::string("null");
}

}  // namespace nurvo::library_commands
