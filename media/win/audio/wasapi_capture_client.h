#pragma once
// An opened WASAPI source as the portable engine polls it: the audio client (start and stop)
// and its capture client (the packets).

#include <windows.h>

#include <audioclient.h>
#include <wrl/client.h>

#include <string>

#include "media/audio/capture_client.h"

namespace nurvo::media {

class WasapiCaptureClient final : public audio::CaptureClient {
  public:
    WasapiCaptureClient(Microsoft::WRL::ComPtr<IAudioClient> audio_client,
                        Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_client,
                        std::string device_name)
        : audio_client_(std::move(audio_client)),
          capture_client_(std::move(capture_client)),
          device_name_(std::move(device_name)) {}

    // Capture call errors are the error's description: the engine's warning names the device.
    Result<std::uint32_t> next_packet_size() override;
    // The position is the performance counter's, in 100-ns units; no device position is asked.
    Result<audio::CaptureBuffer> get_buffer() override;
    Result<void> release_buffer(std::uint32_t frames) override;
    // "IAudioClient::Start ({device})" and the error.
    Result<void> start() override;
    Result<void> stop() override;

  private:
    // Released capture client first, then the audio client it came from.
    Microsoft::WRL::ComPtr<IAudioClient> audio_client_;
    Microsoft::WRL::ComPtr<IAudioCaptureClient> capture_client_;
    std::string device_name_;
};

}  // namespace nurvo::media
