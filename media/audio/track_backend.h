#pragma once
// What an audio track needs from its platform: the thread's set-up, the sources, the encoder,
// the capture clock and a sleeper, and the names of the capture interfaces for its
// description. Shared by a track and its threads, so every member may be called from any
// thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/support/result.h"
#include "media/audio/aac_encoder.h"
#include "media/audio/capture_client.h"

namespace nurvo::audio {

// A thread's preparation, undone when the last copy goes.
using ThreadPreparation = std::shared_ptr<void>;

class TrackBackend {
  public:
    virtual ~TrackBackend() = default;

    // Runs first on every track thread (Windows starts COM and Media Foundation there). What it
    // gives is held until every object of the run is released, then dropped on the same thread
    // (Windows then shuts Media Foundation and COM down); it may be empty.
    virtual Result<ThreadPreparation> prepare_thread() = 0;
    // The opener of this run's sources; an error means that no source can be opened at all.
    virtual Result<std::unique_ptr<SourceOpener>> make_opener() = 0;
    virtual Result<std::unique_ptr<AacEncoder>> make_encoder(std::uint32_t bitrate_kbps) = 0;
    // Microseconds of the capture clock, the time base of every packet.
    virtual std::int64_t now_micros() = 0;
    virtual void sleep_for(std::chrono::microseconds duration) = 0;
    // How `describe` names the capture interfaces: "WASAPI loopback" and "WASAPI" on Windows.
    virtual std::string_view system_label() const = 0;
    virtual std::string_view microphone_label() const = 0;

  protected:
    TrackBackend() = default;
    TrackBackend(const TrackBackend&) = default;
    TrackBackend& operator=(const TrackBackend&) = default;
    TrackBackend(TrackBackend&&) noexcept = default;
    TrackBackend& operator=(TrackBackend&&) noexcept = default;
};

}  // namespace nurvo::audio
