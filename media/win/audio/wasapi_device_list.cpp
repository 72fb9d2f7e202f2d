/*
 * Lists the active capture endpoints and marks which of them match the default console endpoint
 * and the default communications endpoint. The default ids are read once, before the enumeration.
 * Each endpoint whose id cannot be read is left out.
 */
#include "media/win/audio/wasapi_device_list.h"

#include <tuple>

#include "media/win/audio/wasapi_endpoints.h"
#include "media/win/mf_startup.h"

namespace nurvo::media {

std::vector<records::AudioDevice> recording_devices(IMMDeviceEnumerator& enumerator) {
    // When there is no default, the optional is empty. Comparing it with a read id then gives
    // false, so no device is marked.
    const auto console = default_endpoint_id(enumerator, audio::EndpointRole::console);
    const auto communications =
        default_endpoint_id(enumerator, audio::EndpointRole::communications);
    ComPtr<IMMDeviceCollection> collection;
    if (FAILED(enumerator.EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection)) ||
        !collection) {
        return {};
    }
    UINT count = 0;
    // A failed count yields an empty list, not an error.
    if (FAILED(collection->GetCount(&count))) {
        count = 0;
    }
    std::vector<records::AudioDevice> devices;
    for (UINT index = 0; index < count; ++index) {
        ComPtr<IMMDevice> endpoint;
        // An unreadable endpoint is skipped and the loop goes on.
        if (FAILED(collection->Item(index, &endpoint)) || !endpoint) {
            continue;
        }
        auto id = endpoint_id(*endpoint.Get());
        if (!id) {
            continue;
        }
        devices.push_back(records::AudioDevice{
            .id = *id,
            .name = device_name(*endpoint.Get()),
            .is_default = console == id,
            .is_default_communications = communications == id,
        });
    }
    return devices;
}

// If the COM and Media Foundation startup fails, the list is empty.
std::vector<records::AudioDevice> wasapi_recording_devices() {
    // COM for the while; the enumerator and the devices are released before the session ends.
    const Result<MfThreadSession> session = mf_startup();
    if (!session) {
        return {};
    }
    auto enumerator = device_enumerator();
    if (!enumerator) {
        return {};
    }
    return recording_devices(*enumerator->Get());
}

}  // namespace nurvo::media
