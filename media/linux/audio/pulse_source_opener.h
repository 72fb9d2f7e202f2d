#pragma once
// Opens a track's sources on PulseAudio: the system audio is the monitor of the default sink;
// the microphone is the default source, or a named one, never a monitor.

#include <cstdint>
#include <memory>

#include "media/audio/capture_client.h"
#include "media/linux/audio/pulse_connection.h"

namespace nurvo::media {

class PulseSourceOpener final : public audio::SourceOpener {
  public:
    PulseSourceOpener(std::shared_ptr<PulseConnection> connection, std::int64_t (*now_micros)())
        : connection_(std::move(connection)), now_micros_(now_micros) {}

    Result<audio::OpenedSource> open(const audio::SourceSpec& spec) override;

  private:
    Result<audio::OpenedSource> open_system();
    Result<audio::OpenedSource> open_microphone(const audio::SourceSpec& spec);
    Result<audio::OpenedSource> open_stream(const std::string& source, const PulseDeviceInfo& shown,
                                            const pa_sample_spec& source_spec);

    std::shared_ptr<PulseConnection> connection_;
    std::int64_t (*now_micros_)();
};

// The stream format for a source's own format: kept when the mixer reads it (float32le,
// s16le, s24le, s32le), else float32le at the source's rate and channels.
pa_sample_spec capture_spec(const pa_sample_spec& source_spec) noexcept;
pcm::SourceFormat mixer_format(const pa_sample_spec& spec) noexcept;

}  // namespace nurvo::media
