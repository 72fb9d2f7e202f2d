#pragma once
// The values the H.264 encoder is set up with, from the encoder plan.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/gpu/encoder_plan.h"

namespace nurvo::video {

// Quality versus speed, 0 fastest to 100 best, by the exact (case-sensitive) preset name;
// 50 for any other name.
std::uint32_t quality_vs_speed(std::string_view preset) noexcept;

// One frame in 100-nanosecond units: 10,000,000 / max(fps, 1).
std::int64_t frame_duration(std::uint32_t fps) noexcept;

// "{name} (Nvenc via MF, H.264 20/30 Mbps, GOP 120, B 2)"; a Media Foundation plan says just
// the interface ("MF"). `api` names the encoding interface of the platform.
std::string encoder_description(std::string_view encoder_name, const gpu::EncoderPlan& plan,
                                std::string_view api = "MF");

// Which of the listed encoders to take for the adapter's vendor: the first whose hardware
// address holds "VEN_{vendor:04X}" (case-insensitive); an encoder whose address cannot be read
// (none) is taken at once; without a match, or without a vendor, the first.
std::size_t choose_encoder_by_vendor(std::span<const std::optional<std::string>> hardware_urls,
                                     std::optional<std::uint32_t> vendor_id);

}  // namespace nurvo::video
