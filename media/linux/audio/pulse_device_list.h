#pragma once
// The recording devices PulseAudio offers: every source that is not the monitor of an output.

#include <vector>

#include "core/records/records.h"
#include "media/linux/audio/pulse_connection.h"

namespace nurvo::media {

// The sources in the server's order, each id its source name (what the microphone setting
// holds), its name the description or "(unnamed device)"; the default source is the default for
// both roles, since PulseAudio has one. Empty when anything fails.
std::vector<records::AudioDevice> pulse_recording_devices(const PulseConnection& connection);

// The same over a short-lived connection of its own (no server spawned; every wait bounded).
std::vector<records::AudioDevice> pulse_recording_devices();

}  // namespace nurvo::media
