#pragma once
// The recorder's page commands: the status, the replay buffer's controls, the session
// recording, clip saving, the lists the settings page offers and the hotkeys' pause. Each turns
// one call into one operation of the recording service and its outcome into the answer; the
// dispatcher has already taken the service and decoded the arguments, and runs them off the
// event-loop thread. They keep nothing between calls. The buffer's controls, the session
// recording and clip saving take the capture room, the lists the library or the platform, and the
// status, the running applications and the pause the service as a whole.

#include <cstdint>
#include <memory>
#include <optional>

#include "ipc/wire/response.h"
#include "shell/commands/answer.h"

namespace nurvo::service {
class Service;
}
namespace nurvo::service::capture {
class Recorder;
}
namespace nurvo::service::library {
class ClipLibrary;
}
namespace nurvo::media {
class Platform;
}

namespace nurvo::commands {

// The status record (22 members).
Answer status(service::Service& service);
// Buffer mode on and capture started: null, or the service's failure text.
Answer start_buffer(service::capture::Recorder& recorder);
// Buffer mode paused; capture stops unless a session recording needs it. Always null.
Answer stop_buffer(service::capture::Recorder& recorder);
// Buffer mode automatic, then one detection pass before the answer. Always null.
Answer resume_auto(service::capture::Recorder& recorder);
// Stops the session recording (its file's entry, or null without one) or starts one (null).
Answer toggle_recording(service::capture::Recorder& recorder);
// The newest `seconds` (none: buffer.seconds) as a clip, without the hotkey's keep-after wait.
Answer save_clip(service::capture::Recorder& recorder, std::optional<std::uint32_t> seconds);
// The clips folder's MP4 files, newest first.
Answer list_clips(service::library::ClipLibrary& library);
// The platform's recording devices and monitors.
Answer audio_devices(const media::Platform& platform);
Answer monitors(const media::Platform& platform);
// Exactly the list the pipe's running_apps request gets.
Answer running_apps(const media::Platform& platform);
// Hotkeys off (true) or back on (false); a pause nobody ends ends after 30 s. Always null.
Answer hotkeys_pause(service::Service& service, bool paused);

}  // namespace nurvo::commands
