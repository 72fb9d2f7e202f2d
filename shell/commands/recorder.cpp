/*
 * Adapts each page command to one call on the recorder, library, platform or service, and turns
 * its outcome into JSON text or failure text. Outcomes without a value go through null_or_failure,
 * while records and lists are written compactly with record_json and list_json. Commands whose
 * service call returns nothing answer null whatever that call does.
 */
#include "shell/commands/recorder.h"

#include <fmt/format.h>

#include <variant>

#include "ipc/wire/clip_entry.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/status.h"
#include "media/platform.h"
#include "service/capture/recorder.h"
#include "service/games/running_apps.h"
#include "service/library/clip_library.h"
#include "service/service.h"
#include "shell/commands/response_text.h"

namespace nurvo::commands {

namespace {

// A failed outcome becomes its message as the failure text. A success carries no value, so the
// page receives JSON null.
Answer null_or_failure(const Result<void>& outcome) {
    if (!outcome) {
        return fail(outcome.error().message);
    }
    return std::string(json_null);
}

}  // namespace

Answer status(service::Service& service) {
    return record_json(service.status());
}

Answer start_buffer(service::capture::Recorder& recorder) {
    return null_or_failure(recorder.start_buffer());
}

Answer stop_buffer(service::capture::Recorder& recorder) {
    recorder.pause_buffer();
    return std::string(json_null);
}

Answer resume_auto(service::capture::Recorder& recorder) {
    recorder.resume_auto();
    return std::string(json_null);
}

Answer toggle_recording(service::capture::Recorder& recorder) {
    Result<service::capture::RecordingToggle> toggled = recorder.toggle_recording();
    if (!toggled) {
        return fail(toggled.error().message);
    }
    // Without a saved entry the answer is null; otherwise the saved clip's entry is written as one
    // JSON object.
    if (!toggled->saved) {
        return std::string(json_null);
    }
    return record_json(*toggled->saved);
}

Answer save_clip(service::capture::Recorder& recorder, std::optional<std::uint32_t> seconds) {
    // The page's save never waits for the keep-after seconds: they are the hotkey's.
    Result<ipc::ClipEntry> saved = recorder.save_clip(seconds, false);
    if (!saved) {
        return fail(saved.error().message);
    }
    return record_json(*saved);
}

Answer list_clips(service::library::ClipLibrary& library) {
    const std::vector<ipc::ClipEntry> clips = library.list_clips();
    // The explicit template argument is required, because a vector is not deduced as
    // std::span<const Record> and the call would fail to deduce Record.
    return list_json<ipc::ClipEntry>(clips);
}

Answer audio_devices(const media::Platform& platform) {
    const std::vector<records::AudioDevice> devices = platform.audio_devices();
    return list_json<records::AudioDevice>(devices);
}

Answer monitors(const media::Platform& platform) {
    const std::vector<records::MonitorInfo> found = platform.monitors();
    return list_json<records::MonitorInfo>(found);
}

Answer running_apps(const media::Platform& platform) {
    // The pipe's own list, so both see the same exclusions, order and merging.
    const std::vector<records::WindowInfo> apps = service::games::running_apps(platform);
    return list_json<records::WindowInfo>(apps);
}

Answer hotkeys_pause(service::Service& service, bool paused) {
    service.pause_hotkeys(paused);
    return std::string(json_null);
}

}  // namespace nurvo::commands
