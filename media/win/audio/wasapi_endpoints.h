#pragma once
// Finding Windows audio endpoints: the device enumerator, an endpoint's friendly name and id,
// and the default endpoints by flow and role.

#include <windows.h>

#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/audio/endpoint_choice.h"

namespace nurvo::media {

using Microsoft::WRL::ComPtr;

// The enumerator; the error is worded with the context "MMDeviceEnumerator".
Result<ComPtr<IMMDeviceEnumerator>> device_enumerator();

// The endpoint's friendly name, or "(unnamed device)" when it cannot be read.
std::string device_name(IMMDevice& endpoint);

// The endpoint's id in UTF-8; none when it cannot be read or is not valid UTF-16.
std::optional<std::string> endpoint_id(IMMDevice& endpoint);

// The default endpoint for a flow and role; the error is worded with `context`.
Result<ComPtr<IMMDevice>> default_endpoint(IMMDeviceEnumerator& enumerator,
                                           audio::EndpointFlow flow, audio::EndpointRole role,
                                           std::string_view context);

// The id of the default recording endpoint for `role`; none when any step fails.
std::optional<std::string> default_endpoint_id(IMMDeviceEnumerator& enumerator,
                                               audio::EndpointRole role);

// Strict UTF-16 to UTF-8: none for unpaired surrogates.
std::optional<std::string> strict_utf8(std::wstring_view utf16);

}  // namespace nurvo::media
