#pragma once
// Test support: a track backend over the synthetic clock, synthetic devices and the
// pass-through encoder (or any encoder a test makes).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "media/audio/testing/synthetic_source.h"
#include "media/audio/track_backend.h"

namespace nurvo::audio::testing {

struct SyntheticBackendScript {
    std::map<SourceKind, SyntheticDevice> devices;
    std::optional<std::string> opener_error;   // no source can be opened at all
    std::optional<std::string> encoder_error;  // the encoder cannot be set up
    std::optional<int> encoder_fail_at_call;   // the pass-through encoder's failing call
    // Runs on each track thread before anything else (a slow set-up, say).
    std::function<void()> on_prepare;
    // Makes the encoder instead of the pass-through one.
    std::function<Result<std::unique_ptr<AacEncoder>>(std::uint32_t)> make_encoder;
    std::string system_label = "WASAPI loopback";
    std::string microphone_label = "WASAPI";
};

class SyntheticBackend final : public TrackBackend {
  public:
    SyntheticBackend(std::shared_ptr<SyntheticClock> clock, SyntheticBackendScript script)
        : clock_(std::move(clock)), script_(std::move(script)) {}

    Result<ThreadPreparation> prepare_thread() override;
    Result<std::unique_ptr<SourceOpener>> make_opener() override;
    Result<std::unique_ptr<AacEncoder>> make_encoder(std::uint32_t bitrate_kbps) override;
    std::int64_t now_micros() override { return clock_->now_us(); }
    void sleep_for(std::chrono::microseconds duration) override { clock_->sleep_for(duration); }
    std::string_view system_label() const override { return script_.system_label; }
    std::string_view microphone_label() const override { return script_.microphone_label; }

  private:
    std::shared_ptr<SyntheticClock> clock_;
    SyntheticBackendScript script_;
};

}  // namespace nurvo::audio::testing
