#pragma once
// Encoder planning: from the adapters, the vendor-encoder probe and the video settings to the
// plan of one capture (which adapter encodes, which encoder family, preset, B-frames and the
// rate values), and the plan's one-line summary. Pure functions; no platform call.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/gpu/encoder_plan.h"

namespace nurvo::gpu {

// What the plain fallback encoder is called: Media Foundation's hardware encoder on Windows; the
// Linux stand-in encodes with libx264 and names it so, every rule of the plan unchanged.
struct FallbackLabels {
    std::string_view note;          // appended to the notes of a fallback plan
    std::string_view summary_name;  // the family's name in the summary
};

inline constexpr FallbackLabels media_foundation_labels{"Media Foundation hardware encoder",
                                                        "Media Foundation"};
inline constexpr FallbackLabels libx264_labels{"libx264 encoder", "libx264"};

// "Nvenc", "Amf", "Qsv", "MediaFoundation": the names the notes use.
std::string_view kind_name(EncoderKind kind) noexcept;
// "NVENC", "AMF", "QuickSync", and the fallback's summary name: the names users see.
std::string_view summary_name(EncoderKind kind,
                              const FallbackLabels& labels = media_foundation_labels) noexcept;

// The adapter's family, from its vendor id and its upper-cased name.
GpuClass classify(const GpuAdapter& adapter);

// The output height `resolution` asks for; none for native.
std::optional<std::uint32_t> resolution_height(config::Resolution resolution) noexcept;

// The plan for the plain fallback encoder on `adapter`, taking over the notes gathered so far.
EncoderPlan fallback_plan(std::optional<std::uint32_t> adapter, const config::VideoConfig& video,
                          std::vector<std::string> notes,
                          const FallbackLabels& labels = media_foundation_labels);

// The plan of one capture start; none when no hardware H.264 encoder is present.
std::optional<EncoderPlan> choose_plan(std::span<const GpuAdapter> adapters, VendorProbe probe,
                                       bool hardware_encoder_present,
                                       const config::VideoConfig& video,
                                       const FallbackLabels& labels = media_foundation_labels);

// "NVENC H.264 · P4 · 2 B-frames · 20/30 Mbps · 1080p60".
std::string plan_summary(const EncoderPlan& plan,
                         const FallbackLabels& labels = media_foundation_labels);

}  // namespace nurvo::gpu
