// Encoder planning: adapter choice, classification, notes, presets and the summary line.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/gpu/plan.h"

namespace nurvo::gpu {
namespace {

using Strings = std::vector<std::string>;

// Default probe for plan_for: an encoder is present and the probe vouches for B-frames.
constexpr VendorProbe present{VendorProbe::Status::present, true};

// Sets only the name, vendor and foreground flag; VRAM and device id stay 0, and planning reads
// neither.
GpuAdapter adapter(std::string name, std::uint32_t vendor, bool foreground = false) {
    GpuAdapter out;
    out.name = std::move(name);
    out.vendor_id = vendor;
    out.presents_foreground = foreground;
    return out;
}

// One adapter per vendor, landing in nvidia_gen3, intel_integrated and amd_gen1, plus the software
// adapter.
const GpuAdapter rtx4070 = adapter("NVIDIA GeForce RTX 4070 Laptop GPU", 0x10DE);
const GpuAdapter uhd770 = adapter("Intel(R) UHD Graphics 770", 0x8086);
const GpuAdapter radeon = adapter("AMD Radeon(TM) Graphics", 0x1002);
const GpuAdapter software = adapter("Microsoft Basic Render Driver", software_vendor_id);

// Other fields keep VideoConfig's defaults, which the summary rows show as 20/30 Mbps at 60 fps.
config::VideoConfig video_settings(config::Resolution resolution = config::Resolution::r1080p) {
    config::VideoConfig video;
    video.resolution = resolution;
    return video;
}

// Always reports a hardware encoder, so choose_plan must return a plan; if it returns none the
// test fails and a default plan is returned.
EncoderPlan plan_for(const std::vector<GpuAdapter>& adapters,
                     const config::VideoConfig& video = video_settings(),
                     VendorProbe probe = present) {
    const std::optional<EncoderPlan> plan = choose_plan(adapters, probe, true, video);
    EXPECT_TRUE(plan.has_value());
    return plan.value_or(EncoderPlan{});
}

// Both an empty list and a software-only list reach the no-adapter fallback, equal field for field
// to fallback_plan's own result.
TEST(ChoosePlan, WithoutAHardwareAdapterTheFallbackPlanHasNoAdapter) {
    for (const auto& adapters : {std::vector<GpuAdapter>{}, std::vector<GpuAdapter>{software}}) {
        const EncoderPlan plan = plan_for(adapters);
        EXPECT_EQ(plan.adapter, std::nullopt);
        EXPECT_EQ(plan.encoder, EncoderKind::media_foundation);
        EXPECT_EQ(plan.gpu_class, GpuClass::other);
        EXPECT_EQ(plan.preset, "balanced");
        EXPECT_EQ(plan.b_frames, 0);
        EXPECT_EQ(plan.notes, Strings{"Media Foundation hardware encoder"});
        EXPECT_EQ(plan, fallback_plan(std::nullopt, video_settings(), {}));
    }
}

// A missing hardware encoder overrides everything, even a recognised NVIDIA adapter.
TEST(ChoosePlan, NoHardwareEncoderMeansNoPlan) {
    EXPECT_EQ(choose_plan(std::vector{rtx4070}, present, false, video_settings()), std::nullopt);
    EXPECT_EQ(choose_plan({}, present, false, video_settings()), std::nullopt);
}

// Presenting the foreground beats list order: the NVIDIA adapter at index 2 is chosen over the
// Intel one at index 1.
TEST(ChoosePlan, HybridSystemsEncodeOnTheAdapterPresentingTheGame) {
    GpuAdapter nvidia = rtx4070;
    nvidia.presents_foreground = true;
    EncoderPlan plan = plan_for({software, uhd770, nvidia});
    EXPECT_EQ(plan.adapter, 2u);
    EXPECT_EQ(plan.encoder, EncoderKind::nvenc);
    ASSERT_FALSE(plan.notes.empty());
    EXPECT_EQ(plan.notes.front(),
              "hybrid GPU system: encoding on the adapter that presents the game");

    // Neither presents it: the first hardware adapter in list order, with the note still first.
    plan = plan_for({software, uhd770, rtx4070});
    EXPECT_EQ(plan.adapter, 1u);
    EXPECT_EQ(plan.encoder, EncoderKind::qsv);
    EXPECT_EQ(plan.notes.front(),
              "hybrid GPU system: encoding on the adapter that presents the game");

    // The software adapter never counts towards a hybrid system, even when it presents.
    plan = plan_for({adapter("Microsoft Basic Render Driver", software_vendor_id, true), radeon});
    // The software adapter presents yet is skipped, leaving a single hardware adapter and so no
    // hybrid note.
    EXPECT_EQ(plan.adapter, 1u);
    EXPECT_TRUE(plan.notes.empty());
}

// One row: adapter name and vendor, then the expected class, family, preset and B-frame count.
struct ClassCase {
    const char* name;
    std::uint32_t vendor;
    GpuClass gpu_class;
    EncoderKind encoder;
    const char* preset;
    std::uint8_t b_frames;
};

// Rows of class `other` take the family from the vendor id and the preset from the family, always
// with 0 B-frames. The GTX 1660 lands in gen2 because "GTX 16" is checked before gen1's "GTX".
TEST(ChoosePlan, ClassFamilyPresetAndBFramesFollowTheAdapterName) {
    const ClassCase cases[] = {
        {"NVIDIA GeForce RTX 4070 Laptop GPU", 0x10DE, GpuClass::nvidia_gen3, EncoderKind::nvenc,
         "P4", 2},
        {"NVIDIA GeForce GTX 1660 SUPER", 0x10DE, GpuClass::nvidia_gen2, EncoderKind::nvenc, "P4",
         2},
        {"NVIDIA GeForce GTX 1080", 0x10DE, GpuClass::nvidia_gen1, EncoderKind::nvenc, "P4", 0},
        {"nvidia l40s", 0x10DE, GpuClass::nvidia_gen3, EncoderKind::nvenc, "P4", 2},
        {"NVIDIA Tesla T4", 0x10DE, GpuClass::other, EncoderKind::nvenc, "P4", 0},
        {"AMD Radeon(TM) Graphics", 0x1002, GpuClass::amd_gen1, EncoderKind::amf, "balanced", 0},
        {"AMD Radeon RX 6700 XT", 0x1002, GpuClass::amd_gen2, EncoderKind::amf, "balanced", 0},
        {"AMD Radeon 780M", 0x1002, GpuClass::amd_gen3, EncoderKind::amf, "balanced", 0},
        {"AMD FirePro W9100", 0x1002, GpuClass::other, EncoderKind::amf, "balanced", 0},
        {"Intel(R) Arc(TM) A770 Graphics", 0x8086, GpuClass::intel_arc, EncoderKind::qsv, "TU4", 2},
        {"Intel(R) UHD Graphics 770", 0x8086, GpuClass::intel_integrated, EncoderKind::qsv, "TU4",
         2},
        {"Intel(R) Data Center GPU", 0x8086, GpuClass::other, EncoderKind::qsv, "TU4", 0},
        // A name of another vendor's family on the wrong vendor id matches nothing.
        {"GTX 1080", 0x8086, GpuClass::other, EncoderKind::qsv, "TU4", 0},
    };
    for (const ClassCase& c : cases) {
        // Names the failing row in the test output.
        SCOPED_TRACE(c.name);
        const EncoderPlan plan = plan_for({adapter(c.name, c.vendor)});
        EXPECT_EQ(plan.gpu_class, c.gpu_class);
        EXPECT_EQ(plan.encoder, c.encoder);
        EXPECT_EQ(plan.preset, c.preset);
        EXPECT_EQ(plan.b_frames, c.b_frames);
        // The only adapter in each list sits at index 0.
        EXPECT_EQ(plan.adapter, 0u);
    }
}

// At 1440p the integrated note is the only note for a single adapter.
TEST(ChoosePlan, IntegratedIntelPresetFollowsTheResolution) {
    EncoderPlan plan = plan_for({uhd770}, video_settings(config::Resolution::r1440p));
    EXPECT_EQ(plan.preset, "TU6");
    EXPECT_EQ(plan.b_frames, 2);
    EXPECT_EQ(plan.notes,
              Strings{"integrated GPU: Nurvo will suggest 720p60 if the encoder stays above 80% "
                      "load"});
    EXPECT_EQ(plan_for({uhd770}, video_settings(config::Resolution::r2160p)).preset, "TU6");
    EXPECT_EQ(plan_for({uhd770}, video_settings(config::Resolution::r1080p)).preset, "TU4");
    EXPECT_EQ(plan_for({uhd770}, video_settings(config::Resolution::native)).preset, "TU4");
}

// The vendor note comes before the fallback's label note, with 0x1AB3 printed as four upper-case
// hex digits.
TEST(ChoosePlan, AnUnknownVendorFallsBackOnThatAdapter) {
    const EncoderPlan plan = plan_for({software, adapter("Moore Threads MTT S80", 0x1AB3)});
    EXPECT_EQ(plan.adapter, 1u);
    EXPECT_EQ(plan.encoder, EncoderKind::media_foundation);
    EXPECT_EQ(plan.gpu_class, GpuClass::other);
    EXPECT_EQ(plan.notes,
              (Strings{"unknown GPU vendor 0x1AB3", "Media Foundation hardware encoder"}));
}

TEST(ChoosePlan, TheEncoderSettingNamesAFamilyOrTheFallback) {
    config::VideoConfig video = video_settings();
    video.encoder = config::EncoderChoice::qsv;
    // Asking for QSV on an NVIDIA adapter keeps NVENC and only adds a note.
    EncoderPlan plan = plan_for({rtx4070}, video);
    EXPECT_EQ(plan.encoder, EncoderKind::nvenc);
    EXPECT_EQ(plan.notes, Strings{"Qsv is not available on NVIDIA GeForce RTX 4070 Laptop GPU; "
                                  "using Nvenc"});

    video.encoder = config::EncoderChoice::nvenc;
    plan = plan_for({adapter("AMD Radeon RX 6600", 0x1002)}, video);
    EXPECT_EQ(plan.encoder, EncoderKind::amf);
    EXPECT_EQ(plan.preset, "balanced");
    EXPECT_EQ(plan.notes, Strings{"Nvenc is not available on AMD Radeon RX 6600; using Amf"});

    plan = plan_for({rtx4070}, video);
    EXPECT_TRUE(plan.notes.empty()) << "the setting names the adapter's own family";

    video.encoder = config::EncoderChoice::media_foundation;
    // Media Foundation as the setting gives exactly the fallback plan on the chosen adapter, index
    // 1 after the software one.
    plan = plan_for({software, rtx4070}, video);
    EXPECT_EQ(plan, fallback_plan(1u, video, {}));
}

TEST(ChoosePlan, ProbeResultsDecideFamilyAndBFrames) {
    // A failed probe on a class-2 adapter: Media Foundation with the class's preset, and no
    // B-frames since the probe did not vouch for them.
    EncoderPlan plan = plan_for({rtx4070}, video_settings(), {VendorProbe::Status::failed, false});
    EXPECT_EQ(plan.encoder, EncoderKind::media_foundation);
    EXPECT_EQ(plan.gpu_class, GpuClass::nvidia_gen3);
    EXPECT_EQ(plan.preset, "P4");
    EXPECT_EQ(plan.b_frames, 0);
    EXPECT_EQ(plan.notes, Strings{"vendor encoder probe failed; using Media Foundation"});

    // For failed and present status probe_ok alone decides the B-frames; absent allows them
    // without it.
    plan = plan_for({rtx4070}, video_settings(), {VendorProbe::Status::failed, true});
    EXPECT_EQ(plan.b_frames, 2);
    plan = plan_for({rtx4070}, video_settings(), {VendorProbe::Status::present, false});
    EXPECT_EQ(plan.b_frames, 0);
    plan = plan_for({rtx4070}, video_settings(), {VendorProbe::Status::absent, false});
    EXPECT_EQ(plan.b_frames, 2) << "status 2 allows B-frames without the flag";

    // An unrecognised NVIDIA adapter whose probe failed: the preset follows the family after it.
    plan = plan_for({adapter("NVIDIA Tesla T4", 0x10DE)}, video_settings(),
                    {VendorProbe::Status::failed, true});
    // Tesla T4 has class `other`, so after the failed probe the preset follows media_foundation
    // and becomes TU4.
    EXPECT_EQ(plan.preset, "TU4");
}

// Each check runs on both a full plan and the no-adapter fallback, which share the rate rules.
TEST(ChoosePlan, RateValuesComeFromTheSettings) {
    config::VideoConfig video = video_settings(config::Resolution::r720p);
    video.fps = 60;
    // Zero seconds is raised to one, so 60 fps gives a 60-frame GOP.
    video.keyframe_interval_secs = 0;
    video.bitrate_kbps = 12000;
    // Below the mean bitrate, so both plans raise it to 12000.
    video.max_bitrate_kbps = 8000;
    for (const EncoderPlan& plan : {plan_for({rtx4070}, video), plan_for({}, video)}) {
        EXPECT_EQ(plan.gop_frames, 60u);
        EXPECT_EQ(plan.bitrate_kbps, 12000u);
        EXPECT_EQ(plan.max_bitrate_kbps, 12000u) << "the maximum is never below the mean";
        EXPECT_EQ(plan.height, 720u);
        EXPECT_EQ(plan.fps, 60u);
    }
    video.keyframe_interval_secs = 2;
    video.resolution = config::Resolution::native;
    const EncoderPlan plan = plan_for({rtx4070}, video);
    // Two seconds at 60 fps.
    EXPECT_EQ(plan.gop_frames, 120u);
    EXPECT_EQ(plan.height, std::nullopt);
}

TEST(PlanSummary, OneLineWithMiddleDots) {
    EncoderPlan plan = plan_for({rtx4070});
    EXPECT_EQ(plan_summary(plan),
              "NVENC H.264 \u00B7 P4 \u00B7 2 B-frames \u00B7 20/30 Mbps \u00B7 1080p60");
    // Truncating division makes 8500 and 8999 kbps both print as 8.
    plan.bitrate_kbps = 8500;
    plan.max_bitrate_kbps = 8999;
    // No height selects the native form of the size field.
    plan.height.reset();
    EXPECT_EQ(plan_summary(plan),
              "NVENC H.264 \u00B7 P4 \u00B7 2 B-frames \u00B7 8/8 Mbps \u00B7 native 60 fps");

    const EncoderPlan fallback = plan_for({});
    EXPECT_EQ(plan_summary(fallback),
              "Media Foundation H.264 \u00B7 balanced \u00B7 0 B-frames "
              "\u00B7 20/30 Mbps \u00B7 1080p60");
    // Only the family names are checked for the Intel and AMD fixtures.
    EXPECT_EQ(plan_summary(plan_for({uhd770})).substr(0, 15), "QuickSync H.264");
    EXPECT_EQ(plan_summary(plan_for({radeon})).substr(0, 9), "AMF H.264");
}

// With no adapters the plan is the fallback, so both its note and its summary name come from
// libx264_labels.
TEST(PlanSummary, TheLinuxStandInNamesLibx264) {
    const std::optional<EncoderPlan> plan = choose_plan({}, {VendorProbe::Status::absent, true},
                                                        true, video_settings(), libx264_labels);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->notes, Strings{"libx264 encoder"});
    EXPECT_EQ(plan_summary(*plan, libx264_labels),
              "libx264 H.264 \u00B7 balanced \u00B7 0 B-frames \u00B7 20/30 Mbps \u00B7 1080p60");
}

}  // namespace
}  // namespace nurvo::gpu
