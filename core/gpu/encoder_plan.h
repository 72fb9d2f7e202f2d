#pragma once
// What the encoder planning works on and decides: the graphics adapters as the platform reports
// them, the answer of the vendor-encoder probe, and the plan handed to the video source.
// Plain values, shared by the service and the platform.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::gpu {

// PCI vendor id reported for software adapters (the Microsoft Basic Render Driver).
inline constexpr std::uint32_t software_vendor_id = 0x1414;

// One graphics adapter, in the system's adapter order.
struct GpuAdapter {
    std::string name;                  // description, trailing NUL characters removed
    std::uint64_t vram_mib = 0;        // dedicated video memory, MiB rounded down
    std::uint32_t vendor_id = 0;       // software_vendor_id for software adapters
    std::uint32_t device_id = 0;       // PCI device id
    bool presents_foreground = false;  // one of its outputs shows the foreground window

    bool operator==(const GpuAdapter&) const = default;
};

// The answer of the vendor-encoder probe.
struct VendorProbe {
    enum class Status : std::uint8_t {
        failed = 0,
        present = 1,  // a hardware H.264 encoder is present
        absent = 2,   // none is present, or there was nothing to probe
    };
    Status status = Status::failed;
    bool probe_ok = false;  // false: no B-frames unless the status is `absent`

    bool operator==(const VendorProbe&) const = default;
};

enum class EncoderKind : std::uint8_t {
    nvenc = 0,
    amf = 1,
    qsv = 2,
    media_foundation = 3,
};

// The family of the chosen adapter.
enum class GpuClass : std::uint8_t {
    nvidia_gen1 = 0,
    nvidia_gen2 = 1,
    nvidia_gen3 = 2,
    amd_gen1 = 3,
    amd_gen2 = 4,
    amd_gen3 = 5,
    intel_arc = 6,
    intel_integrated = 7,
    other = 8,
};

// How the video of one capture is encoded. Decided once per capture start.
struct EncoderPlan {
    std::optional<std::uint32_t> adapter;  // index into the adapter list
    std::string preset;                    // "P4", "balanced", "TU4", "TU6"
    std::vector<std::string> notes;        // remarks for the log, in the order added
    std::optional<std::uint32_t> height;   // output height; absent keeps the captured size
    std::uint32_t bitrate_kbps = 0;
    std::uint32_t max_bitrate_kbps = 0;  // never below bitrate_kbps
    std::uint32_t fps = 0;
    std::uint32_t gop_frames = 0;  // keyframe interval in frames
    EncoderKind encoder = EncoderKind::media_foundation;
    GpuClass gpu_class = GpuClass::other;
    std::uint8_t b_frames = 0;

    bool operator==(const EncoderPlan&) const = default;
};

}  // namespace nurvo::gpu
