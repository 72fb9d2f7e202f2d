#pragma once
// The capture room: the replay buffer's capture, the packet pump, clip saving and the
// full-session recording. It owns the room's guarded state (recorder_state.h), which it hands
// only to the pipeline and through it to the pump, and reads the rest of the service only
// through the sources it is given.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/gpu/encoder_plan.h"
#include "core/os/writable_file.h"
#include "core/records/detected_game.h"
#include "core/ring/moment_markers.h"
#include "core/ring/replay_ring.h"
#include "core/support/result.h"
#include "ipc/wire/clip_entry.h"
#include "ipc/wire/status.h"
#include "media/platform.h"
#include "media/video/capture_target.h"
#include "service/capture/clip_end.h"
#include "service/capture/recorder_sources.h"
#include "service/capture/recorder_state.h"
#include "service/capture/state.h"
#include "service/clock.h"
#include "service/events.h"
#include "service/guarded.h"
#include "service/threads.h"

namespace nurvo::service::library {
class ClipLibrary;
}

namespace nurvo::service::capture {

namespace buffer {
struct PassFacts;
}

// What a recording toggle did: started a recording, or stopped one (with the saved file's entry,
// none when nothing was recorded).
struct RecordingToggle {
    bool started = false;
    std::optional<ipc::ClipEntry> saved;
};

class Recorder {
  public:
    // The ring starts empty, sized for the settings in force; clips and markers are stored in
    // `library`.
    Recorder(RecorderSources sources, library::ClipLibrary& library);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // A pipeline still running (no shutdown ran) is stopped, so its pump is joined.
    ~Recorder();

    // Capture control: each holds the capture-control lock for its whole run.
    // Starts capture of `target`; succeeds at once when a pipeline runs.
    Result<void> start_capture(video::CaptureTarget target);
    // Stops the pipeline (when one runs) and empties the replay ring.
    void stop_capture();
    // Stops and starts again on `target`, keeping the ring; a failure is logged only.
    void restart_capture(video::CaptureTarget target);
    // The capture part of a detection pass: starts, keeps, retargets or stops capture as the
    // buffer mode, the settings, the game and a session recording want (buffer.cpp).
    void follow(const buffer::PassFacts& facts);

    // Manual controls of the replay buffer.
    // Mode on, then capture of the target the settings and the detection give.
    Result<void> start_buffer();
    // Mode paused; capture stops unless a session recording needs it.
    void pause_buffer();
    // Mode automatic, then one detection pass on the caller's thread.
    void resume_auto();
    // "recording", "buffering", "paused" or "idle".
    std::string_view state_word();

    // Clip saving: the newest `seconds` (else buffer.seconds; 0 counts as 1, at most 600) of the
    // replay ring as an MP4 file in the clips folder. With `wait_keep_after` (the save hotkey)
    // it first waits buffer.keep_after_seconds, so the moments after the press are in the clip.
    Result<ipc::ClipEntry> save_clip(std::optional<std::uint32_t> seconds, bool wait_keep_after);

    // Full-session recording.
    // Requests a session file (opened by the pump at the next keyframe), starting capture when
    // none runs. Succeeds without change while a recording is requested or running.
    Result<void> start_recording();
    // Finishes the recording: the saved file's entry, or none (nothing was recorded); then
    // capture keeps running only when the buffer settings want it.
    Result<std::optional<ipc::ClipEntry>> stop_recording();
    // Stops a requested or running recording, else starts one; which it did, and the saved
    // file's entry after a stop that recorded something.
    Result<RecordingToggle> toggle_recording();

    // Whether a pipeline runs.
    bool capturing();
    // Whether a session recording is requested or running.
    bool session_open();
    // The running pipeline's target; none without a pipeline.
    std::optional<video::CaptureTarget> running_target();
    // New volumes on the running audio tracks; false (nothing changed) without a pipeline.
    bool set_volumes(std::uint32_t system_volume, std::uint32_t microphone_volume);
    // The ring's limits (its window and byte budget) for `settings`, trimmed at once: the one
    // way the buffer length reaches the ring, at start, at a capture start and after a change.
    void size_ring(const config::Config& settings);
    void set_buffer_mode(BufferMode mode);
    // Adds a moment marker at the newest captured moment (the platform's clock before any
    // packet); false when nothing is captured or the last marker is too close.
    bool mark_moment();
    // The status's capture members, each under its own lock, one at a time: the ring, the
    // pipeline (its tracks and its video source) and the session.
    void fill_capture_status(ipc::Status& status);
    // The members of the status that go with the encoder plan: the encoder, the state word and
    // the encoder problem. The plan stays locked until the returned hold goes, so the caller
    // reads the error a capture start publishes with it as the same moment.
    using EncoderPlanHold = Guarded<std::optional<gpu::EncoderPlan>>::Locked;
    [[nodiscard]] EncoderPlanHold fill_encoder_status(ipc::Status& status);

    // Stores the moment markers inside [start_us, end_us] as the clip's markers in the library;
    // failures are logged only.
    void save_markers(const std::filesystem::path& clip, std::int64_t start_us,
                      std::int64_t end_us);
    // Shows the saved-file notice on a detached "nurvo-overlay" thread; returns at once.
    void show_saved_notice(std::string title, const std::optional<std::string>& game,
                           std::uint64_t duration_ms, bool forced);

  private:
    // The capture time of the newest picture of the running video source; none without one, or
    // when it has stopped or cannot tell.
    std::optional<std::int64_t> newest_captured_us();
    // Where a clip saved now ends (save_clip.cpp).
    std::optional<clips::VideoMoment> clip_moment();

    // Tests look inside through tests/recorder_access.h.
    friend struct RecorderTestAccess;

    RecorderSources sources_;
    library::ClipLibrary& library_;
    RecorderState state_;
    RankedMutex save_lock_;
    RankedMutex capture_control_;
};

}  // namespace nurvo::service::capture
