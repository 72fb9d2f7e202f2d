#include "service/requests.h"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/file.h"
#include "service/daemon.h"
#include "service/games/running_apps.h"
#include "service/host.h"
#include "service/library/clip_library.h"
#include "service/settings/settings.h"

// GCC 12 takes optional strings moved into the responses' variants for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::service {

namespace {

using ipc::Request;
using ipc::Response;

// One visitor per request kind, in the order of the request variants.
struct Dispatch {
    Daemon& daemon;

    Response operator()(const Request::Ping&) const {
        return Response{Response::Pong{std::string(protocol_version), ipc::protocol_number}};
    }
    Response operator()(const Request::Status&) const { return Response{status(daemon)}; }
    Response operator()(const Request::StartBuffer&) const {
        return ok_or_error(daemon.recorder().start_buffer());
    }
    Response operator()(const Request::StopBuffer&) const {
        daemon.recorder().pause_buffer();
        return Response{Response::Ok{}};
    }
    Response operator()(const Request::ResumeAuto&) const {
        daemon.recorder().resume_auto();
        return Response{Response::Ok{}};
    }
    Response operator()(const Request::StartRecording&) const {
        if (Result<void> started = daemon.recorder().start_recording(); !started) {
            return Response{Response::Error{started.error().message}};
        }
        return Response{Response::RecordingStarted{}};
    }
    Response operator()(const Request::StopRecording&) const {
        Result<std::optional<ipc::ClipEntry>> stopped = daemon.recorder().stop_recording();
        if (!stopped) {
            return Response{Response::Error{stopped.error().message}};
        }
        return Response{Response::Recording{std::move(*stopped)}};
    }
    Response operator()(const Request::ToggleRecording&) const {
        Result<capture::RecordingToggle> toggled = daemon.recorder().toggle_recording();
        if (!toggled) {
            return Response{Response::Error{toggled.error().message}};
        }
        if (toggled->started) {
            return Response{Response::RecordingStarted{}};
        }
        return Response{Response::Recording{std::move(toggled->saved)}};
    }
    Response operator()(const Request::RunningApps&) const {
        return Response{Response::RunningApps{games::running_apps(*daemon.platform())}};
    }
    Response operator()(const Request::Monitors&) const {
        return Response{Response::Monitors{daemon.platform()->monitors()}};
    }
    // The process's own requests: its host decides them.
    Response operator()(const Request::ShowWindow&) const {
        return ask_to_show_window(daemon.options().host.get());
    }
    Response operator()(const Request::OpenUrl& open) const {
        return ask_to_open_url(daemon.options().host.get(), open.url);
    }
    // Pipe callers never wait for the moments after the request.
    Response operator()(const Request::SaveClip& save) const {
        Result<ipc::ClipEntry> saved = daemon.recorder().save_clip(save.seconds, false);
        if (!saved) {
            return Response{Response::Error{saved.error().message}};
        }
        return Response{std::move(*saved)};
    }
    Response operator()(const Request::ListClips&) const {
        return Response{Response::Clips{daemon.library().list_clips()}};
    }
    Response operator()(const Request::Library&) const {
        return Response{Response::Library{daemon.library().list()}};
    }
    Response operator()(const Request::GetSettings&) const {
        return Response{Response::Settings{daemon.settings(), {}}};
    }
    Response operator()(const Request::SetSettings& set) const {
        Result<settings::Applied> applied =
            flows::apply_settings(daemon.settings_rooms(), set.settings);
        if (!applied) {
            return Response{Response::Error{applied.error().message}};
        }
        return Response{
            Response::Settings{std::move(applied->settings), std::move(applied->warnings)}};
    }
    Response operator()(const Request::AudioDevices&) const {
        return Response{Response::AudioDevices{daemon.platform()->audio_devices()}};
    }
    Response operator()(const Request::Shutdown&) const {
        return ask_to_shut_down(daemon.options().host.get());
    }
};

}  // namespace

Response handle_request(Daemon& daemon, const Request& request) {
    Response response = std::visit(Dispatch{daemon}, request.message);
    // The client may show the failure to nobody: the log keeps it too.
    if (const auto* failed = std::get_if<Response::Error>(&response.message)) {
        NURVO_LOG_WARN(request_log_target, "{} failed: {}", request.command(), failed->message);
    }
    return response;
}

bool stopping(const Daemon& daemon) noexcept {
    return daemon.stopping();
}

ipc::Status status(Daemon& daemon) {
    ipc::Status status;
    status.version = std::string(protocol_version);
    status.protocol = ipc::protocol_number;
    status.platform = std::string(daemon.platform()->name());
    capture::Recorder& recorder = daemon.recorder();
    // Each of these under its own lock, one at a time.
    status.buffer_target_seconds = daemon.settings().buffer.seconds;
    recorder.fill_capture_status(status);
    status.detected = daemon.games().current();
    if (status.detected) {
        status.game = status.detected->name;
    }
    {
        const games::TableFacts table = daemon.games().table_facts();
        status.games_known = static_cast<std::uint32_t>(table.games_known);
        status.games_db_version = table.db_version;
    }
    status.buffering = recorder.capturing();
    // The encoder plan, the last error and the hotkey results are read as one moment: their
    // locks are kept, in this order, until the record is complete. A capture start publishes
    // its plan and its error under the plan's lock, so no answer pairs a new plan with an old
    // error.
    const auto plan = recorder.fill_encoder_status(status);
    status.clips_dir = nurvo::os::path_to_utf8(daemon.clips_dir());
    const auto last_error = daemon.lock_last_error();
    const auto hotkeys = daemon.hotkeys().lock_results();
    status.last_error = *last_error;
    for (const hotkeys::HotkeyStatus& hotkey : *hotkeys) {
        status.hotkeys.push_back(ipc::HotkeyResult{hotkey.action, hotkey.text, hotkey.registered});
    }
    return status;
}

}  // namespace nurvo::service
