/*
 * Turns a source spec into an opened WASAPI capture source. open resolves the endpoint through
 * find_endpoint, names it, logs the communications device for microphones and reads mute and
 * volume into the OpenedSource. It then activates an IAudioClient, reads the device's mix format
 * and initialises a shared stream in that format: loopback for system sources, with the 100 ms
 * buffer. Last it gets the IAudioCaptureClient. Both clients and the device name then move into a
 * WasapiCaptureClient. A failing step returns at once with an error worded in that step's context,
 * and the local objects are released on the way out.
 */
#include "media/win/audio/wasapi_source_opener.h"

#include <endpointvolume.h>
#include <ksmedia.h>

#include <memory>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/win/wide.h"
#include "media/audio/endpoint_choice.h"
#include "media/audio/log_target.h"
#include "media/win/audio/wasapi_capture_client.h"
#include "media/win/audio/wasapi_endpoints.h"
#include "media/win/hresult_text.h"

namespace nurvo::media {

namespace {

using audio::log_target;

// 100 ms in 100-ns units: room for ten missed 10 ms cycles.
constexpr REFERENCE_TIME buffer_duration = 1'000'000;

// Deleter for memory the COM task allocator handed out; MixFormat uses it so the block from
// GetMixFormat is freed with CoTaskMemFree on every return path of open.
struct TaskMemoryFree {
    void operator()(void* memory) const noexcept { ::CoTaskMemFree(memory); }
};
using MixFormat = std::unique_ptr<WAVEFORMATEX, TaskMemoryFree>;

// The device found and the role text of the choice that found it; open passes role_text on only to
// the communications-device log line.
struct Endpoint {
    ComPtr<IMMDevice> device;
    std::string_view role_text;
};

// The endpoint the source asks for; a selected microphone that is not found falls back to the
// default recording device with a warning.
Result<Endpoint> find_endpoint(IMMDeviceEnumerator& enumerator, const audio::SourceSpec& spec) {
    // Not const: when a selected microphone cannot be found, the whole choice is replaced below by
    // the fallback choice.
    audio::EndpointChoice choice = audio::choose_endpoint(spec);
    if (choice.device_id) {
        ComPtr<IMMDevice> device;
        const std::wstring id = os::win::widen(*choice.device_id);
        // The id is kept in UTF-8 by the choice and widened here because GetDevice takes a wide
        // string.
        const HRESULT found = enumerator.GetDevice(id.c_str(), &device);
        if (SUCCEEDED(found) && device) {
            return Endpoint{std::move(device), choice.role_text};
        }
        // Reached both when GetDevice failed and when it succeeded without a device; the second
        // case has no failing code and is described as S_OK.
        NURVO_LOG_WARN(
            log_target, "{}",
            audio::missing_microphone_warning(
                *choice.device_id, win::hresult_description(FAILED(found) ? found : S_OK)));
        // From here flow, role, role text and failure context all come from the fallback, so the
        // default lookup below and the returned role text describe the device actually used.
        choice = audio::missing_microphone_choice();
    }
    // Also the only path for specs that name no device, such as the system source.
    auto device = default_endpoint(enumerator, choice.flow, choice.role, choice.failure_context);
    if (!device) {
        return fail(std::move(device.error()));
    }
    return Endpoint{std::move(*device), choice.role_text};
}

// Returns before any enumerator call when info logging is off, so the extra lookup and name read
// cost nothing then.
void log_communications_device(IMMDeviceEnumerator& enumerator, std::string_view name,
                               std::string_view role_text) {
    if (!log::would_log(log::Level::info)) {
        return;
    }
    ComPtr<IMMDevice> communications;
    // Stays "none" when the query fails or gives no device.
    std::string communications_name = "none";
    if (SUCCEEDED(enumerator.GetDefaultAudioEndpoint(eCapture, eCommunications, &communications)) &&
        communications) {
        communications_name = device_name(*communications.Get());
    }
    NURVO_LOG_INFO(log_target, "microphone: '{}' ({}); Windows default communications device: '{}'",
                   name, role_text, communications_name);
}

// Mute and volume as the endpoint reports them; what cannot be read stays unknown.
void read_endpoint_volume(IMMDevice& device, audio::OpenedSource& source) {
    ComPtr<IAudioEndpointVolume> volume;
    // Without the endpoint volume interface, muted and device_volume keep the defaults
    // OpenedSource starts with.
    if (FAILED(device.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                               reinterpret_cast<void**>(volume.GetAddressOf()))) ||
        !volume) {
        return;
    }
    BOOL muted = FALSE;
    if (SUCCEEDED(volume->GetMute(&muted))) {
        // BOOL is an int, so any nonzero value counts as muted.
        source.muted = muted != FALSE;
    }
    float scalar = 0.0f;
    if (SUCCEEDED(volume->GetMasterVolumeLevelScalar(&scalar))) {
        // The API reports the level as a scalar from 0.0 to 1.0; volume_percent turns it into the
        // value the source carries.
        source.device_volume = audio::volume_percent(scalar);
    }
}

}  // namespace

pcm::SourceFormat mix_format(const WAVEFORMATEX& format) noexcept {
    bool is_float = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // The plain IEEE-float tag decides it directly; the extensible tag defers to the sub-format,
    // but only when cbSize shows the extension is present, so a short structure is never read past
    // its end. With the usual sizes, 40 minus 18, cbSize must be at least 22.
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
        is_float = IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) != FALSE;
    }
    // A format that reports zero channels is given one, so no consumer of SourceFormat sees zero.
    return pcm::SourceFormat{
        .channels = format.nChannels == 0 ? 1u : format.nChannels,
        .block_align = format.nBlockAlign,
        .sample_rate = format.nSamplesPerSec,
        .bits = format.wBitsPerSample,
        .is_float = is_float,
    };
}

Result<audio::OpenedSource> WasapiSourceOpener::open(const audio::SourceSpec& spec) {
    // enumerator_ is dereferenced without a check, so the opener must be built with a non-null
    // enumerator.
    auto endpoint = find_endpoint(*enumerator_.Get(), spec);
    if (!endpoint) {
        return fail(std::move(endpoint.error()));
    }
    IMMDevice& device = *endpoint->device.Get();
    audio::OpenedSource source;
    // Read before the client is activated so that each later error message can name the device.
    source.device_name = device_name(device);
    if (spec.kind == audio::SourceKind::microphone) {
        log_communications_device(*enumerator_.Get(), source.device_name, endpoint->role_text);
    }
    read_endpoint_volume(device, source);

    ComPtr<IAudioClient> audio_client;
    HRESULT step = device.Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                   reinterpret_cast<void**>(audio_client.GetAddressOf()));
    if (FAILED(step) || !audio_client) {
        return fail(win::hresult_text(fmt::format("IAudioClient ({})", source.device_name),
                                      FAILED(step) ? step : S_OK));
    }
    WAVEFORMATEX* raw_format = nullptr;
    step = audio_client->GetMixFormat(&raw_format);
    // Ownership is taken before the result is checked, so the block is freed on the failure return
    // too.
    MixFormat format(raw_format);
    if (FAILED(step) || !format) {
        return fail(win::hresult_text("GetMixFormat", FAILED(step) ? step : S_OK));
    }
    source.format = mix_format(*format);
    // The device's own format, so Windows converts nothing; loopback for the system audio.
    const DWORD stream_flags =
        spec.kind == audio::SourceKind::system ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0;
    // The periodicity argument is 0, as shared mode requires, and no event handle is set
    // afterwards, so the stream is polled; the format passed is the mix format itself.
    step = audio_client->Initialize(AUDCLNT_SHAREMODE_SHARED, stream_flags, buffer_duration, 0,
                                    format.get(), nullptr);
    // Initialize is the last call that uses the raw format; source.format already holds the
    // mixer's view of it.
    format.reset();
    if (FAILED(step)) {
        // AUDCLNT_E_DEVICE_IN_USE means another program holds the device in exclusive mode, so it
        // gets its own explanatory context instead of the generic one.
        const std::string context =
            step == AUDCLNT_E_DEVICE_IN_USE
                ? audio::exclusive_mode_context(source.device_name)
                : fmt::format("IAudioClient::Initialize ({})", source.device_name);
        return fail(win::hresult_text(context, step));
    }
    ComPtr<IAudioCaptureClient> capture_client;
    step = audio_client->GetService(__uuidof(IAudioCaptureClient),
                                    reinterpret_cast<void**>(capture_client.GetAddressOf()));
    if (FAILED(step) || !capture_client) {
        return fail(win::hresult_text("IAudioCaptureClient", FAILED(step) ? step : S_OK));
    }
    // The audio client and capture client move into the capture client with the device name; the
    // local ComPtrs are empty after this.
    source.client = std::make_unique<WasapiCaptureClient>(
        std::move(audio_client), std::move(capture_client), source.device_name);
    return source;
}

}  // namespace nurvo::media
