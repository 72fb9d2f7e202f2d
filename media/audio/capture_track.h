#pragma once
// An audio track over a platform's backend: one thread per start, named "nurvo-audio-{n}",
// that opens the track's sources, mixes them every 10 ms, encodes the mix to AAC and sends
// its format and packets on the service channel.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "media/audio/audio_track.h"
#include "media/audio/track_backend.h"
#include "media/audio/track_layout.h"
#include "media/audio/track_run.h"

namespace nurvo::audio {

class CaptureTrack final : public AudioTrack {
  public:
    static constexpr std::chrono::milliseconds default_start_timeout{5000};

    CaptureTrack(std::uint8_t index, TrackLayout layout, std::uint32_t bitrate_kbps,
                 std::shared_ptr<TrackBackend> backend,
                 std::chrono::milliseconds start_timeout = default_start_timeout);
    CaptureTrack(const CaptureTrack&) = delete;
    CaptureTrack& operator=(const CaptureTrack&) = delete;
    CaptureTrack(CaptureTrack&&) = delete;
    CaptureTrack& operator=(CaptureTrack&&) = delete;
    // A thread still running is told to stop and let go, not waited for.
    ~CaptureTrack() override;

    std::uint8_t track_number() const override { return index_; }
    std::string name() const override { return layout_.name; }
    Result<void> start(media::ServiceSender sender) override;
    void stop() override;
    std::string describe() const override;
    void set_volumes(std::uint32_t system_percent, std::uint32_t microphone_percent) override;

  private:
    void let_go_of_thread() noexcept;

    std::uint8_t index_;
    TrackLayout layout_;
    std::uint32_t bitrate_kbps_;
    std::shared_ptr<TrackBackend> backend_;
    std::chrono::milliseconds start_timeout_;
    std::shared_ptr<TrackVolumes> volumes_;
    std::shared_ptr<TrackRun> run_;  // the latest start's
    std::thread thread_;
};

}  // namespace nurvo::audio
