/*
 * Turns each WASAPI audio-client and capture-client call into a Result. A failed HRESULT becomes
 * an error. Only start() adds the call and the device name to it; the other calls give the bare
 * description.
 */
#include "media/win/audio/wasapi_capture_client.h"

#include <fmt/format.h>

#include "media/win/hresult_text.h"

namespace nurvo::media {

// The value is a frame count, and 0 means no packet is waiting.
Result<std::uint32_t> WasapiCaptureClient::next_packet_size() {
    UINT32 frames = 0;
    const HRESULT asked = capture_client_->GetNextPacketSize(&frames);
    if (FAILED(asked)) {
        return fail(win::hresult_description(asked));
    }
    return frames;
}

Result<audio::CaptureBuffer> WasapiCaptureClient::get_buffer() {
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    UINT64 counter_position = 0;
    // The device position is not asked for (nullptr). The counter position is the one handed on.
    const HRESULT got =
        capture_client_->GetBuffer(&data, &frames, &flags, nullptr, &counter_position);
    if (FAILED(got)) {
        return fail(win::hresult_description(got));
    }
    return audio::CaptureBuffer{
        .data = data,
        .frames = frames,
        .flags = flags,
        .position = counter_position,
    };
}

// WASAPI expects the frame count that the matching GetBuffer returned, or 0.
Result<void> WasapiCaptureClient::release_buffer(std::uint32_t frames) {
    const HRESULT released = capture_client_->ReleaseBuffer(frames);
    if (FAILED(released)) {
        return fail(win::hresult_description(released));
    }
    return {};
}

Result<void> WasapiCaptureClient::start() {
    const HRESULT started = audio_client_->Start();
    if (FAILED(started)) {
        return fail(
            win::hresult_text(fmt::format("IAudioClient::Start ({})", device_name_), started));
    }
    return {};
}

Result<void> WasapiCaptureClient::stop() {
    const HRESULT stopped = audio_client_->Stop();
    if (FAILED(stopped)) {
        return fail(win::hresult_description(stopped));
    }
    return {};
}

}  // namespace nurvo::media
