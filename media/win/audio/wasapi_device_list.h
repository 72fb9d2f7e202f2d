#pragma once
// The active recording devices, in the order Windows enumerates them, with the default marks.

#include <windows.h>

#include <mmdeviceapi.h>

#include <vector>

#include "core/records/records.h"

namespace nurvo::media {

// Every active recording endpoint whose id can be read; empty when the enumeration fails.
std::vector<records::AudioDevice> recording_devices(IMMDeviceEnumerator& enumerator);

// COM and Media Foundation on the calling thread (a failure is ignored), then the list;
// empty when there is no enumerator.
std::vector<records::AudioDevice> wasapi_recording_devices();

}  // namespace nurvo::media
