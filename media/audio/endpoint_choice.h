#pragma once
// Which Windows audio endpoint a source opens, and the texts of the endpoint look-up: the rules
// of the WASAPI opener as plain data, so that every build can test them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/audio/source_spec.h"

namespace nurvo::audio {

enum class EndpointFlow : unsigned char { render, capture };
enum class EndpointRole : unsigned char { console, communications };

// The microphone setting that picks the default communications recording device.
inline constexpr std::string_view communications_device = "communications";

struct EndpointChoice {
    EndpointFlow flow = EndpointFlow::render;
    EndpointRole role = EndpointRole::console;
    // Set: the endpoint with this id; when it is not found, `missing_microphone_choice` applies.
    std::optional<std::string> device_id;
    std::string_view role_text;        // microphones only; empty for the system audio
    std::string_view failure_context;  // empty when a failure falls back instead

    bool operator==(const EndpointChoice&) const = default;
};

// The endpoint of one configured source: the default output device for the system audio
// (whatever the device text says), and for a microphone the default recording device, the
// default communications device, or the device with the given id.
EndpointChoice choose_endpoint(const SourceSpec& spec);

// The default recording device, for a selected microphone that is not there.
EndpointChoice missing_microphone_choice();

// The warning when a selected microphone is not found; `description` is the look-up's error.
std::string missing_microphone_warning(std::string_view device_id, std::string_view description);

// The context of an endpoint that another application holds in exclusive mode.
std::string exclusive_mode_context(std::string_view device_name);

// An endpoint's volume scalar (0..1) in percent: rounded, halves away from zero, and saturated
// to the unsigned 32-bit range (a NaN counts as 0).
std::uint32_t volume_percent(float scalar) noexcept;

}  // namespace nurvo::audio
