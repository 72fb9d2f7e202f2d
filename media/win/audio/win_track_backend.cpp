/*
 * Supplies the Windows audio track backend. prepare_thread starts Media Foundation on the track
 * thread and wraps the session in a shared pointer held by the returned preparation. make_opener
 * builds a WASAPI opener around a new device enumerator, and make_encoder builds the AAC encoder
 * on the system transform. Time comes from the performance counter in microseconds.
 */
#include "media/win/audio/win_track_backend.h"

#include <thread>

#include "media/win/audio/mf_aac_encoder.h"
#include "media/win/audio/wasapi_endpoints.h"
#include "media/win/audio/wasapi_source_opener.h"
#include "media/win/clock.h"
#include "media/win/mf_startup.h"

namespace nurvo::audio {

// The counter is unsigned; the signed conversion matches the int64 timestamps of the audio code.
std::int64_t qpc_micros() noexcept {
    return static_cast<std::int64_t>(win::performance_counter_micros());
}

}  // namespace nurvo::audio

namespace nurvo::media {

namespace {

class WindowsTrackBackend final : public audio::TrackBackend {
  public:
    Result<audio::ThreadPreparation> prepare_thread() override {
        Result<MfThreadSession> session = mf_startup();
        if (!session) {
            return fail(std::move(session.error()));
        }
        // The session is moved into shared ownership, so it lives as long as the ThreadPreparation
        // or any copy of it.
        return audio::ThreadPreparation(std::make_shared<MfThreadSession>(std::move(*session)));
    }

    // A fresh enumerator per run, made on the run's own thread.
    Result<std::unique_ptr<audio::SourceOpener>> make_opener() override {
        auto enumerator = device_enumerator();
        if (!enumerator) {
            return fail(std::move(enumerator.error()));
        }
        return std::unique_ptr<audio::SourceOpener>(
            std::make_unique<WasapiSourceOpener>(std::move(*enumerator)));
    }

    Result<std::unique_ptr<audio::AacEncoder>> make_encoder(std::uint32_t bitrate_kbps) override {
        // create_system_aac_transform is handed over as the factory that make_mf_aac_encoder uses
        // to get the transform.
        return make_mf_aac_encoder(bitrate_kbps, create_system_aac_transform);
    }

    std::int64_t now_micros() override { return audio::qpc_micros(); }
    void sleep_for(std::chrono::microseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
    // Labels that name each source's capture method.
    std::string_view system_label() const override { return "WASAPI loopback"; }
    std::string_view microphone_label() const override { return "WASAPI"; }
};

}  // namespace

std::shared_ptr<audio::TrackBackend> make_windows_track_backend() {
    return std::make_shared<WindowsTrackBackend>();
}

}  // namespace nurvo::media
