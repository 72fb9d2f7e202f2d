#pragma once
// Opens a track's sources on WASAPI: the system audio is the loopback of the default output
// device, the microphone a recording device; both shared, in the device's own mix format,
// polled (no event), with a 100 ms buffer.

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include "media/audio/capture_client.h"

namespace nurvo::media {

class WasapiSourceOpener final : public audio::SourceOpener {
  public:
    explicit WasapiSourceOpener(Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator)
        : enumerator_(std::move(enumerator)) {}

    Result<audio::OpenedSource> open(const audio::SourceSpec& spec) override;

  private:
    Microsoft::WRL::ComPtr<IMMDeviceEnumerator> enumerator_;
};

// The mixer's view of a mix format: float for the IEEE-float tag or the extensible tag with the
// IEEE-float sub-format; no channels count as one.
pcm::SourceFormat mix_format(const WAVEFORMATEX& format) noexcept;

}  // namespace nurvo::media
