#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "media/audio/source_kind.h"

namespace nurvo::audio {

// One configured source of a track or of the audio test.
struct SourceSpec {
    SourceKind kind = SourceKind::system;
    // Microphone only: none = the default recording device, "communications" = the default
    // communications device, anything else = a device id as the device list gives it.
    std::optional<std::string> device;
    std::uint32_t volume_percent = 100;  // the initial gain of the source

    bool operator==(const SourceSpec&) const = default;
};

}  // namespace nurvo::audio
