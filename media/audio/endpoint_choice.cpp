/*
 * Turns a source's settings into the endpoint it opens, and builds the warning and context texts
 * that go with the endpoint look-up. The choices are returned as comparable values, so the same
 * rules can be checked without opening a device. volume_percent turns an endpoint's float volume
 * scalar into a whole percent.
 */
#include "media/audio/endpoint_choice.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace nurvo::audio {

EndpointChoice choose_endpoint(const SourceSpec& spec) {
    // The system source is decided by its kind alone, before the device field is read, so any
    // device text it carries is ignored and it gets no role text.
    if (spec.kind == SourceKind::system) {
        return {
            EndpointFlow::render, EndpointRole::console, std::nullopt, {}, "default output device"};
    }
    // With no device set, the console-role default recording device opens, and a failure is
    // reported with this context rather than falling back.
    if (!spec.device) {
        return {EndpointFlow::capture, EndpointRole::console, std::nullopt, "default device",
                "no microphone (default recording device)"};
    }
    // The reserved setting is matched before the text is treated as an id, so it always selects
    // the communications role.
    if (*spec.device == communications_device) {
        return {EndpointFlow::capture, EndpointRole::communications, std::nullopt,
                "default communications device", "default communications microphone"};
    }
    // Any other text is an endpoint id. The empty failure context means a missing device falls
    // back to missing_microphone_choice.
    return {EndpointFlow::capture, EndpointRole::console, *spec.device, "selected device", {}};
}

EndpointChoice missing_microphone_choice() {
    return {EndpointFlow::capture, EndpointRole::console, std::nullopt,
            "default device (selected one missing)", "default microphone"};
}

std::string missing_microphone_warning(std::string_view device_id, std::string_view description) {
    return fmt::format("microphone device '{}' not found ({}); using the default recording device",
                       device_id, description);
}

std::string exclusive_mode_context(std::string_view device_name) {
    return fmt::format(
        "'{}' is used in exclusive mode by another app (Sound settings → device → Properties → "
        "Advanced → untick \"Allow applications to take exclusive control\")",
        device_name);
}

std::uint32_t volume_percent(float scalar) noexcept {
    // In double: the product of a float and 100 is exact there, so halves stay halves.
    const double percent = std::round(static_cast<double>(scalar) * 100.0);
    // The negated test also catches NaN, which compares false with everything, and negative
    // scalars; both give 0.
    if (!(percent > 0.0)) {
        return 0;
    }
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();
    // Values at or above the largest uint32 saturate, because converting an out-of-range double to
    // an integer is undefined behaviour.
    if (percent >= static_cast<double>(most)) {
        return most;
    }
    return static_cast<std::uint32_t>(percent);
}

}  // namespace nurvo::audio
