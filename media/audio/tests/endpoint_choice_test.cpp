/*
 * Tests how each audio source is mapped to an endpoint choice (flow, role, optional device id and
 * two texts), plus the exact wording of the exclusive-mode and missing-microphone messages and the
 * rounding of a volume scalar to a whole percent. Every expectation is a literal, so any change of
 * wording or mapping in the library has to be matched here.
 */
#include "media/audio/endpoint_choice.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace nurvo::audio {
namespace {

TEST(EndpointChoice, EachSourceFindsItsEndpoint) {
    using enum EndpointFlow;
    using enum EndpointRole;
    // Pairs a computed choice with the expected one so that every source goes through the single
    // comparison loop below.
    struct Row {
        EndpointChoice choice;
        EndpointChoice expected;
    };
    const Row rows[] = {
        // The device text of the system audio is ignored: always the default output device.
        {choose_endpoint({SourceKind::system, "communications", 100}),
         {render, console, std::nullopt, "", "default output device"}},
        {choose_endpoint({SourceKind::microphone, std::nullopt, 100}),
         {capture, console, std::nullopt, "default device",
          "no microphone (default recording device)"}},
        {choose_endpoint({SourceKind::microphone, "communications", 100}),
         {capture, communications, std::nullopt, "default communications device",
          "default communications microphone"}},
        // Only the exact text picks the communications device; anything else is an id, whose
        // failure falls back rather than failing.
        {choose_endpoint({SourceKind::microphone, "Communications", 100}),
         {capture, console, "Communications", "selected device", ""}},
        {missing_microphone_choice(),
         {capture, console, std::nullopt, "default device (selected one missing)",
          "default microphone"}},
    };
    for (const Row& row : rows) {
        // Streaming the expected role_text on failure shows which row broke.
        EXPECT_EQ(row.choice, row.expected) << row.expected.role_text;
    }
}

TEST(EndpointChoice, ExclusiveModeNamesTheDeviceAndTheOption) {
    EXPECT_EQ(exclusive_mode_context("Headset (USB)"),
              "'Headset (USB)' is used in exclusive mode by another app (Sound settings → device "
              "→ Properties → Advanced → untick \"Allow applications to take exclusive control\")");
}

TEST(EndpointChoice, MissingMicrophoneWarningNamesTheId) {
    EXPECT_EQ(missing_microphone_warning("{0.0.1.00000000}.{x}", "Element not found. (0x80070490)"),
              "microphone device '{0.0.1.00000000}.{x}' not found (Element not found. "
              "(0x80070490)); using the default recording device");
}

// Worked cases: 0.125 × 100 = 12.5 becomes 13, where round-half-to-even would give 12. Negative
// and NaN scalars give 0. 1e9 × 100 = 1e11 lies beyond the uint32 range and saturates at its
// maximum.
TEST(EndpointChoice, VolumeRoundsHalvesAwayFromZeroAndSaturates) {
    const struct {
        float scalar;
        std::uint32_t percent;
    } rows[] = {
        {0.125f, 13},  // 12.5: away from zero, not to even
        {0.625f, 63},  // 62.5
        {0.994f, 99},
        {1.0f, 100},
        {0.0f, 0},
        {-0.25f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e9f, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(volume_percent(row.scalar), row.percent) << row.scalar;
    }
}

}  // namespace
}  // namespace nurvo::audio
