/*
 * Runs one capture track on a thread of its own. start hands track_thread a context holding the
 * sources, the bitrate, the shared volumes, a fresh TrackRun and the backend, then waits for the
 * thread's first report. The TrackRun and TrackVolumes are shared with the thread, so volume
 * changes and stop requests reach it while it runs. Stopping takes the sender away and asks the
 * thread to end; stop waits for it, while a restart or the destructor detaches it.
 */
#include "media/audio/capture_track.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "media/audio/track_thread.h"

namespace nurvo::audio {

CaptureTrack::CaptureTrack(std::uint8_t index, TrackLayout layout, std::uint32_t bitrate_kbps,
                           std::shared_ptr<TrackBackend> backend,
                           std::chrono::milliseconds start_timeout)
    : index_(index),
      layout_(std::move(layout)),
      bitrate_kbps_(bitrate_kbps),
      backend_(std::move(backend)),
      start_timeout_(start_timeout),
      volumes_(std::make_shared<TrackVolumes>()) {
    // Seeds the shared volumes from the layout's sources before any thread exists.
    set_initial_volumes(*volumes_, layout_.sources);
}

CaptureTrack::~CaptureTrack() {
    let_go_of_thread();
}

void CaptureTrack::let_go_of_thread() noexcept {
    // The sender is taken first, so a thread left running sends nothing more for this track.
    if (run_) {
        run_->take_sender();
        run_->request_stop();
    }
    if (thread_.joinable()) {
        // Detached, not joined: the call returns without waiting, and the thread keeps its own
        // shared references to the run and the volumes.
        thread_.detach();
    }
}

Result<void> CaptureTrack::start(media::ServiceSender sender) {
    // An earlier thread still running is stopped, not waited for: never two threads sending
    // this track's packets.
    let_go_of_thread();
    run_ = std::make_shared<TrackRun>(std::move(sender));
    TrackThreadContext context{index_, layout_.sources, bitrate_kbps_, volumes_, run_, backend_};
    try {
        thread_ = std::thread(track_thread, std::move(context));
    } catch (const std::system_error& error) {
        run_->take_sender();
        return fail(error.what());
    }
    // The thread's first report, or the error when it does not come within start_timeout_, becomes
    // start's result.
    return run_->wait_for_report(start_timeout_);
}

void CaptureTrack::stop() {
    // A stop before any start does nothing.
    if (!run_) {
        return;
    }
    run_->take_sender();
    run_->request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string CaptureTrack::describe() const {
    std::string sources;
    for (const SourceSpec& spec : layout_.sources) {
        if (!sources.empty()) {
            sources += " + ";
        }
        if (spec.kind == SourceKind::system) {
            sources += fmt::format("system ({}) {}%", backend_->system_label(), volumes_->system());
        } else {
            sources += fmt::format("microphone ({}, {}) {}%", backend_->microphone_label(),
                                   spec.device.value_or("default device"), volumes_->microphone());
        }
    }
    // The mix-and-limiter step is named only for two or more sources; one source reads "… → AAC-LC
    // 160 kbps".
    return fmt::format("track {} \"{}\": {} → {}AAC-LC {} kbps", index_, layout_.name, sources,
                       layout_.sources.size() >= 2 ? "mix + limiter → " : "", bitrate_kbps_);
}

void CaptureTrack::set_volumes(std::uint32_t system_percent, std::uint32_t microphone_percent) {
    volumes_->set(system_percent, microphone_percent);
}

}  // namespace nurvo::audio
