/*
 * Supplies the Linux parts of an audio track: a PulseAudio source opener per track run,
 * libavcodec's AAC encoder, and the monotonic clock in microseconds. No per-thread setup is
 * needed, so prepare_thread returns a default preparation.
 */
#include "media/linux/audio/linux_track_backend.h"

#include <thread>

#include "media/linux/audio/libav_aac_encoder.h"
#include "media/linux/audio/pulse_connection.h"
#include "media/linux/audio/pulse_source_opener.h"
#include "media/linux/clock.h"

namespace nurvo::media {

namespace {

// This one function is handed to the opener to stamp captures and also answers now_micros, so
// capture times and the track's current time share one time base.
std::int64_t capture_clock() {
    return static_cast<std::int64_t>(monotonic_micros());
}

class LinuxTrackBackend final : public audio::TrackBackend {
  public:
    Result<audio::ThreadPreparation> prepare_thread() override {
        return audio::ThreadPreparation{};
    }

    // One connection per track run: it lives as long as the run's sources.
    Result<std::unique_ptr<audio::SourceOpener>> make_opener() override {
        // If the server cannot be reached, the error comes back and no opener is made.
        auto connection = PulseConnection::connect();
        if (!connection) {
            return fail(std::move(connection.error()));
        }
        return std::make_unique<PulseSourceOpener>(std::move(*connection), capture_clock);
    }

    Result<std::unique_ptr<audio::AacEncoder>> make_encoder(std::uint32_t bitrate_kbps) override {
        return make_libav_aac_encoder(bitrate_kbps);
    }

    std::int64_t now_micros() override { return capture_clock(); }
    void sleep_for(std::chrono::microseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
    std::string_view system_label() const override { return "PulseAudio monitor"; }
    std::string_view microphone_label() const override { return "PulseAudio"; }
};

}  // namespace

// The backend keeps no state of its own, so each call just makes a new one under shared ownership.
std::shared_ptr<audio::TrackBackend> make_linux_track_backend() {
    return std::make_shared<LinuxTrackBackend>();
}

}  // namespace nurvo::media
