#pragma once
// The adapter record as the platform reports one graphics adapter, from the raw fields of the
// system's adapter description.

#include <cstdint>
#include <span>
#include <string>

#include "core/gpu/encoder_plan.h"

namespace nurvo::video {

struct RawAdapterDescription {
    std::span<const char16_t> description;  // fixed-size UTF-16 field, NUL-terminated
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    std::uint32_t flags = 0;                   // bit 1 (value 2): a software adapter
    std::uint64_t dedicated_video_memory = 0;  // bytes
    bool presents_foreground = false;
};

inline constexpr std::uint32_t software_adapter_flag = 2;

// UTF-16 to UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::span<const char16_t> text);

// The name up to its first NUL, invalid units replaced; the software rasterizer's vendor
// id for software adapters; memory in whole MiB.
gpu::GpuAdapter adapter_record(const RawAdapterDescription& raw);

}  // namespace nurvo::video
