/*
 * Helpers for setting up the encoder: a 0–100 quality-versus-speed value from a preset name, the
 * frame duration in 100 ns units from a rate, a one-line description of an encoder plan, and the
 * index of the encoder to use by vendor id.
 */
#include "media/video/encoder_settings.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/gpu/plan.h"

namespace nurvo::video {
namespace {

struct PresetValue {
    std::string_view preset;
    std::uint32_t value;
};

// Names match exactly and case-sensitively; the TU values run opposite to the P values.
constexpr std::array<PresetValue, 16> preset_values{{
    {"P1", 0},
    {"P2", 16},
    {"P3", 33},
    {"P4", 50},
    {"P5", 66},
    {"P6", 83},
    {"P7", 100},
    {"TU1", 100},
    {"TU2", 83},
    {"TU3", 66},
    {"TU4", 50},
    {"TU5", 50},
    {"TU6", 33},
    {"TU7", 0},
    {"speed", 0},
    {"quality", 83},
}};

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        // Only ASCII a–z change, whatever the locale.
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return out;
}

}  // namespace

std::uint32_t quality_vs_speed(std::string_view preset) noexcept {
    for (const PresetValue& entry : preset_values) {
        if (entry.preset == preset) {
            return entry.value;
        }
    }
    // Any name not in the table, such as lowercase "p4", gives the middle value 50.
    return 50;
}

std::int64_t frame_duration(std::uint32_t fps) noexcept {
    // A rate of 0 counts as 1 and gives 10,000,000; 60 fps gives 166,666, truncated.
    return static_cast<std::int64_t>(10'000'000u / std::max(fps, 1u));
}

std::string encoder_description(std::string_view encoder_name, const gpu::EncoderPlan& plan,
                                std::string_view api) {
    const std::string label = plan.encoder == gpu::EncoderKind::media_foundation
                                  ? std::string(api)
                                  : fmt::format("{} via {}", gpu::kind_name(plan.encoder), api);
    // Bits per second are 32-bit products, as the encoder receives them.
    const std::uint32_t mean_bps = plan.bitrate_kbps * 1000u;
    const std::uint32_t peak_bps = plan.max_bitrate_kbps * 1000u;
    // Whole megabits per second, truncated: 8,500 kbps gives 8. As unsigned 32-bit products, rates
    // above 4,294,967 kbps wrap.
    return fmt::format("{} ({}, H.264 {}/{} Mbps, GOP {}, B {})", encoder_name, label,
                       mean_bps / 1'000'000u, peak_bps / 1'000'000u, plan.gop_frames,
                       plan.b_frames);
}

std::size_t choose_encoder_by_vendor(std::span<const std::optional<std::string>> hardware_urls,
                                     std::optional<std::uint32_t> vendor_id) {
    if (!vendor_id) {
        return 0;
    }
    // The id as four uppercase hex digits after "VEN_": 0x1234 gives "VEN_1234". Uppercasing the
    // URL lets lowercase hex match as well.
    const std::string wanted = fmt::format("VEN_{:04X}", *vendor_id);
    for (std::size_t i = 0; i < hardware_urls.size(); ++i) {
        // The first entry that has no URL or whose URL holds the vendor's tag wins; no vendor id,
        // no match or an empty list gives 0.
        if (!hardware_urls[i] || ascii_upper(*hardware_urls[i]).find(wanted) != std::string::npos) {
            return i;
        }
    }
    return 0;
}

}  // namespace nurvo::video
