/*
 * Turns the adapter list, the vendor-encoder probe and the video settings into one capture's
 * encoder plan. choose_plan picks the first hardware adapter presenting the foreground window,
 * else the first hardware adapter. It classifies that adapter by vendor id and upper-cased name
 * against class_rules and maps the class, or else the vendor, to an encoder family; preset_for
 * then picks the preset and B-frames. Cases that cannot use a vendor encoder go to fallback_plan,
 * notes accumulate in order and move into the plan, and plan_summary renders any plan as one line.
 */
#include "core/gpu/plan.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace nurvo::gpu {
namespace {

// These ids are matched both by class_rules and by family_of_vendor, the latter for adapters whose
// names match no rule.
constexpr std::uint32_t nvidia_vendor_id = 0x10DE;
constexpr std::uint32_t amd_vendor_id = 0x1002;
constexpr std::uint32_t intel_vendor_id = 0x8086;

// One row of the classification table; `texts` views one of the constexpr arrays below, so the
// spans stay valid for the program's life.
struct ClassRule {
    std::uint32_t vendor_id;
    GpuClass gpu_class;
    std::span<const std::string_view> texts;
};

// Texts are searched as substrings of the upper-cased name, so "L4" also matches "L40S"; both sit
// in this family, so the result is the same.
constexpr std::array<std::string_view, 8> nvidia_gen3{
    "RTX 40",       "RTX 50",       "RTX 2000 ADA", "RTX 4000 ADA",
    "RTX 5000 ADA", "RTX 6000 ADA", "L4",           "L40"};
// class_rules checks these before nvidia_gen1, so "GTX 1660" stops at "GTX 16" rather than
// reaching the bare "GTX".
constexpr std::array<std::string_view, 6> nvidia_gen2{"RTX 20",    "RTX 30",     "GTX 16",
                                                      "TITAN RTX", "QUADRO RTX", "RTX A"};
constexpr std::array<std::string_view, 4> nvidia_gen1{"GTX", "TITAN X", "QUADRO P", "QUADRO M"};
// Checked before amd_gen2 and amd_gen1; a name without a model number, such as "AMD Radeon(TM)
// Graphics", falls through to amd_gen1.
constexpr std::array<std::string_view, 9> amd_gen3{"RX 7", "RX 9", "780M",  "760M", "740M",
                                                   "880M", "890M", "8060S", "8050S"};
constexpr std::array<std::string_view, 4> amd_gen2{"RX 6", "680M", "660M", "610M"};
constexpr std::array<std::string_view, 7> amd_gen1{
    "RX 5", "RX 4", "VEGA", "RADEON(TM) GRAPHICS", "RADEON GRAPHICS", "R9", "R7"};
constexpr std::array<std::string_view, 1> intel_arc{"ARC"};
constexpr std::array<std::string_view, 3> intel_integrated{"UHD", "IRIS", "HD GRAPHICS"};

// First match wins: the rows of one vendor from the newest family down.
constexpr std::array<ClassRule, 8> class_rules{{
    {nvidia_vendor_id, GpuClass::nvidia_gen3, nvidia_gen3},
    {nvidia_vendor_id, GpuClass::nvidia_gen2, nvidia_gen2},
    {nvidia_vendor_id, GpuClass::nvidia_gen1, nvidia_gen1},
    {amd_vendor_id, GpuClass::amd_gen3, amd_gen3},
    {amd_vendor_id, GpuClass::amd_gen2, amd_gen2},
    {amd_vendor_id, GpuClass::amd_gen1, amd_gen1},
    {intel_vendor_id, GpuClass::intel_arc, intel_arc},
    {intel_vendor_id, GpuClass::intel_integrated, intel_integrated},
}};

constexpr std::string_view hybrid_note =
    "hybrid GPU system: encoding on the adapter that presents the game";
constexpr std::string_view probe_failed_note =
    "vendor encoder probe failed; using Media Foundation";
constexpr std::string_view integrated_note =
    "integrated GPU: Nurvo will suggest 720p60 if the encoder stays above 80% load";

// Upper-cases ASCII letters only and leaves every other byte, including those of multi-byte UTF-8
// characters, so the rule texts must be written in upper case.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Only `other` reaches media_foundation here, and choose_plan replaces that with the vendor's
// family before it is used.
EncoderKind family_of(GpuClass gpu_class) noexcept {
    switch (gpu_class) {
        case GpuClass::nvidia_gen1:
        case GpuClass::nvidia_gen2:
        case GpuClass::nvidia_gen3:
            return EncoderKind::nvenc;
        case GpuClass::amd_gen1:
        case GpuClass::amd_gen2:
        case GpuClass::amd_gen3:
            return EncoderKind::amf;
        case GpuClass::intel_arc:
        case GpuClass::intel_integrated:
            return EncoderKind::qsv;
        case GpuClass::other:
            break;
    }
    return EncoderKind::media_foundation;
}

// Used only when classification found no rule; nullopt sends choose_plan to the fallback with an
// "unknown GPU vendor" note.
std::optional<EncoderKind> family_of_vendor(std::uint32_t vendor_id) noexcept {
    switch (vendor_id) {
        case nvidia_vendor_id:
            return EncoderKind::nvenc;
        case amd_vendor_id:
            return EncoderKind::amf;
        case intel_vendor_id:
            return EncoderKind::qsv;
        default:
            return std::nullopt;
    }
}

// Gives a family only when the setting names a vendor encoder; any other choice yields nullopt and
// so raises no mismatch note.
std::optional<EncoderKind> requested_family(config::EncoderChoice choice) noexcept {
    switch (choice) {
        case config::EncoderChoice::nvenc:
            return EncoderKind::nvenc;
        case config::EncoderChoice::amf:
            return EncoderKind::amf;
        case config::EncoderChoice::qsv:
            return EncoderKind::qsv;
        default:
            return std::nullopt;
    }
}

struct PresetChoice {
    std::string_view preset;
    std::uint8_t b_frames;
};

// The class decides first; only `other` falls through to the family. After a failed probe that
// family is media_foundation, which gets "TU4" with no B-frames. choose_plan still cuts the
// B-frame count to 0 when the probe does not allow B-frames.
PresetChoice preset_for(GpuClass gpu_class, EncoderKind family, config::Resolution resolution) {
    switch (gpu_class) {
        case GpuClass::nvidia_gen1:
            return {"P4", 0};
        case GpuClass::nvidia_gen2:
        case GpuClass::nvidia_gen3:
            return {"P4", 2};
        case GpuClass::amd_gen1:
        case GpuClass::amd_gen2:
        case GpuClass::amd_gen3:
            return {"balanced", 0};
        case GpuClass::intel_arc:
            return {"TU4", 2};
        case GpuClass::intel_integrated: {
            // Only 1440p and 2160p get TU6; 1080p, 720p and native keep TU4.
            const bool large = resolution == config::Resolution::r1440p ||
                               resolution == config::Resolution::r2160p;
            return {large ? "TU6" : "TU4", 2};
        }
        case GpuClass::other:
            break;
    }
    if (family == EncoderKind::nvenc) {
        return {"P4", 0};
    }
    if (family == EncoderKind::amf) {
        return {"balanced", 0};
    }
    return {"TU4", 0};
}

// An interval below one second counts as one: 60 fps with 0 seconds gives 60 frames, and with 2
// seconds gives 120.
std::uint32_t gop_frames(const config::VideoConfig& video) noexcept {
    return video.fps * std::max<std::uint32_t>(video.keyframe_interval_secs, 1);
}

}  // namespace

// Names used inside notes; unlike summary_name, the fallback name here is fixed.
std::string_view kind_name(EncoderKind kind) noexcept {
    switch (kind) {
        case EncoderKind::nvenc:
            return "Nvenc";
        case EncoderKind::amf:
            return "Amf";
        case EncoderKind::qsv:
            return "Qsv";
        case EncoderKind::media_foundation:
            break;
    }
    return "MediaFoundation";
}

// Only the fallback name depends on `labels`, so the same plan reads "Media Foundation" or
// "libx264".
std::string_view summary_name(EncoderKind kind, const FallbackLabels& labels) noexcept {
    switch (kind) {
        case EncoderKind::nvenc:
            return "NVENC";
        case EncoderKind::amf:
            return "AMF";
        case EncoderKind::qsv:
            return "QuickSync";
        case EncoderKind::media_foundation:
            break;
    }
    return labels.summary_name;
}

// Only rules of the adapter's own vendor are tried, so a GeForce name on Intel's id matches
// nothing and stays `other`.
GpuClass classify(const GpuAdapter& adapter) {
    const std::string name = ascii_upper(adapter.name);
    for (const ClassRule& rule : class_rules) {
        if (rule.vendor_id != adapter.vendor_id) {
            continue;
        }
        for (std::string_view text : rule.texts) {
            if (name.find(text) != std::string::npos) {
                return rule.gpu_class;
            }
        }
    }
    return GpuClass::other;
}

// Native yields no height, which the plan reads as keeping the captured size.
std::optional<std::uint32_t> resolution_height(config::Resolution resolution) noexcept {
    switch (resolution) {
        case config::Resolution::r720p:
            return 720;
        case config::Resolution::r1080p:
            return 1080;
        case config::Resolution::r1440p:
            return 1440;
        case config::Resolution::r2160p:
            return 2160;
        case config::Resolution::native:
            break;
    }
    return std::nullopt;
}

EncoderPlan fallback_plan(std::optional<std::uint32_t> adapter, const config::VideoConfig& video,
                          std::vector<std::string> notes, const FallbackLabels& labels) {
    // The labels' note always comes last, after whatever notes the caller gathered.
    notes.emplace_back(labels.note);
    EncoderPlan plan;
    plan.adapter = adapter;
    // The fallback ignores class and probe: preset balanced and no B-frames on every adapter.
    plan.preset = "balanced";
    plan.notes = std::move(notes);
    plan.height = resolution_height(video.resolution);
    plan.bitrate_kbps = video.bitrate_kbps;
    // A maximum below the mean is raised to the mean: 12000 with a maximum of 8000 gives 12000 for
    // both.
    plan.max_bitrate_kbps = std::max(video.max_bitrate_kbps, video.bitrate_kbps);
    plan.fps = video.fps;
    plan.gop_frames = gop_frames(video);
    plan.encoder = EncoderKind::media_foundation;
    plan.gpu_class = GpuClass::other;
    plan.b_frames = 0;
    return plan;
}

std::optional<EncoderPlan> choose_plan(std::span<const GpuAdapter> adapters, VendorProbe probe,
                                       bool hardware_encoder_present,
                                       const config::VideoConfig& video,
                                       const FallbackLabels& labels) {
    std::optional<std::uint32_t> chosen;
    std::optional<std::uint32_t> first_hardware;
    std::size_t hardware_count = 0;
    // One pass finds the first hardware adapter and the first hardware adapter presenting the
    // foreground; software adapters are skipped for both and never counted.
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].vendor_id == software_vendor_id) {
            continue;
        }
        ++hardware_count;
        const auto index = static_cast<std::uint32_t>(i);
        if (!first_hardware) {
            first_hardware = index;
        }
        if (!chosen && adapters[i].presents_foreground) {
            chosen = index;
        }
    }
    // Example: for software, UHD and a foreground RTX this keeps index 2; without the foreground
    // flag it becomes index 1.
    if (!chosen) {
        chosen = first_hardware;
    }

    std::vector<std::string> notes;
    // Two or more hardware adapters count as hybrid; the note is added first, so it leads the
    // notes of every plan built below.
    if (hardware_count >= 2) {
        notes.emplace_back(hybrid_note);
    }
    // Without a hardware H.264 encoder there is no plan at all, not even the fallback.
    if (!hardware_encoder_present) {
        return std::nullopt;
    }
    // An encoder is present but no hardware adapter is listed, so the fallback gets no adapter
    // index.
    if (!chosen) {
        return fallback_plan(std::nullopt, video, std::move(notes), labels);
    }

    const GpuAdapter& adapter = adapters[*chosen];
    const GpuClass gpu_class = classify(adapter);
    EncoderKind family = family_of(gpu_class);
    // An adapter of a known vendor whose name matches no rule still gets its vendor's family,
    // while keeping class `other`.
    if (gpu_class == GpuClass::other) {
        const std::optional<EncoderKind> by_vendor = family_of_vendor(adapter.vendor_id);
        if (!by_vendor) {
            notes.push_back(fmt::format("unknown GPU vendor 0x{:04X}", adapter.vendor_id));
            return fallback_plan(chosen, video, std::move(notes), labels);
        }
        family = *by_vendor;
    }

    // Choosing Media Foundation skips the mismatch, probe and preset steps but keeps the chosen
    // adapter and any hybrid note.
    if (video.encoder == config::EncoderChoice::media_foundation) {
        return fallback_plan(chosen, video, std::move(notes), labels);
    }
    // Requesting a family other than the adapter's only adds a note; the adapter's own family is
    // used anyway.
    if (const std::optional<EncoderKind> wanted = requested_family(video.encoder);
        wanted && *wanted != family) {
        notes.push_back(fmt::format("{} is not available on {}; using {}", kind_name(*wanted),
                                    adapter.name, kind_name(family)));
    }

    // A failed probe switches the family to Media Foundation but keeps gpu_class, so preset_for
    // still returns the class's preset, such as P4 for an RTX 40 adapter.
    if (probe.status == VendorProbe::Status::failed) {
        family = EncoderKind::media_foundation;
        notes.emplace_back(probe_failed_note);
    }
    const PresetChoice preset = preset_for(gpu_class, family, video.resolution);
    if (gpu_class == GpuClass::intel_integrated) {
        notes.emplace_back(integrated_note);
    }
    // B-frames need probe_ok or an absent encoder, so a failed probe with probe_ok set still keeps
    // them.
    const bool b_frames_allowed = probe.probe_ok || probe.status == VendorProbe::Status::absent;

    EncoderPlan plan;
    plan.adapter = chosen;
    plan.preset = std::string(preset.preset);
    plan.notes = std::move(notes);
    plan.height = resolution_height(video.resolution);
    plan.bitrate_kbps = video.bitrate_kbps;
    plan.max_bitrate_kbps = std::max(video.max_bitrate_kbps, video.bitrate_kbps);
    plan.fps = video.fps;
    plan.gop_frames = gop_frames(video);
    plan.encoder = family;
    plan.gpu_class = gpu_class;
    plan.b_frames = b_frames_allowed ? preset.b_frames : 0;
    return plan;
}

// Integer division truncates to whole Mbps: 8500 and 8999 kbps both show as 8.
std::string plan_summary(const EncoderPlan& plan, const FallbackLabels& labels) {
    const std::string rate =
        fmt::format("{}/{} Mbps", plan.bitrate_kbps / 1000, plan.max_bitrate_kbps / 1000);
    // A set height prints as, for example, 1080p60; without one the frame rate follows the word
    // native.
    const std::string size = plan.height ? fmt::format("{}p{}", *plan.height, plan.fps)
                                         : fmt::format("native {} fps", plan.fps);
    return fmt::format("{} H.264 \u00B7 {} \u00B7 {} B-frames \u00B7 {} \u00B7 {}",
                       summary_name(plan.encoder, labels), plan.preset, plan.b_frames, rate, size);
}

}  // namespace nurvo::gpu
