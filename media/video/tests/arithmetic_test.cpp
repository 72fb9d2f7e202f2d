// The video pipeline's portable rules: sizes, refresh limit, texts, backend table, tuning, GPU
// priority, adapter records, update interval and the encoder's set-up values.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/gpu/plan.h"
#include "media/clock_math.h"
#include "media/video/adapter_record.h"
#include "media/video/backend_choice.h"
#include "media/video/capture_tuning.h"
#include "media/video/encoder_settings.h"
#include "media/video/geometry.h"
#include "media/video/gpu_priority.h"
#include "media/video/refresh_limit.h"
#include "media/video/status_text.h"
#include "media/video/testing/captured_log.h"
#include "media/video/update_interval.h"

namespace nurvo::video {
namespace {

using testing::CapturedLog;
using Strings = std::vector<std::string>;

// Each case traces output_size: a larger source is scaled to the planned height with the width
// following the aspect, e.g. 3440 × 1080 / 1440 = 2580, and results are even and never below 2.
TEST(OutputSize, FollowsThePlannedHeightAndTheSourceAspect) {
    struct Case {
        Size source;
        std::optional<std::uint32_t> height;
        Size expected;
    };
    // 1050 is within 3 % of 1080, so it is scaled up: 1920 × 1080 / 1050 ≈ 1974.9, kept as the
    // even 1974; 1046 is too far and stays.
    const Case cases[] = {
        {{2560, 1440}, 1080, {1920, 1080}},
        {{3440, 1440}, 1080, {2580, 1080}},
        {{1920, 1200}, 1080, {1728, 1080}},
        {{1280, 720}, 1080, {1280, 720}},          // never enlarged beyond 3 %
        {{1366, 768}, std::nullopt, {1364, 768}},  // snapped to 16:9, then even
        {{1920, 1050}, 1080, {1974, 1080}},        // within 3 % of 1080: scaled up
        {{1920, 1047}, 1080, {1980, 1080}},        // exactly 97 %
        {{1920, 1046}, 1080, {1920, 1046}},
        {{1, 1}, std::nullopt, {2, 2}},
        {{0, 0}, 720, {2, 2}},
    };
    for (const Case& c : cases) {
        // Names the source in any failure, since one test body runs every case.
        SCOPED_TRACE(std::to_string(c.source.width) + "x" + std::to_string(c.source.height));
        const Size out = output_size(c.source, c.height);
        EXPECT_EQ(out.width, c.expected.width);
        EXPECT_EQ(out.height, c.expected.height);
    }
}

TEST(Letterbox, ScalesWithTheAspectKeptAndCentres) {
    EXPECT_EQ(letterbox({2560, 1440}, {1920, 1080}), (Rect{0, 0, 1920, 1080}));
    // 1280 × 1024 fitted to height 1080 is 1350 wide, centred with (1920 − 1350) / 2 = 285 on the
    // left.
    EXPECT_EQ(letterbox({1280, 1024}, {1920, 1080}), (Rect{285, 0, 285 + 1350, 1080}));
    // 1083 lines differ from 1080 by three, and the whole output is still used.
    EXPECT_EQ(letterbox({1920, 1083}, {1920, 1080}), (Rect{0, 0, 1920, 1080})) << "stretched";
}

// Builds a plan with only the frame rate and GOP set, the values these tests compare.
gpu::EncoderPlan plan_at(std::uint32_t fps, std::uint32_t gop) {
    gpu::EncoderPlan plan;
    plan.fps = fps;
    plan.gop_frames = gop;
    return plan;
}

TEST(RefreshLimit, CutsTheFrameRateToAKnownSlowerMonitor) {
    gpu::EncoderPlan plan = plan_at(60, 120);
    EXPECT_EQ(limit_to_refresh(plan, 60), std::nullopt);
    EXPECT_EQ(limit_to_refresh(plan, 59), std::nullopt) << "60 is not more than 59 + 1";
    // The two refused cuts leave the plan exactly as it was.
    EXPECT_EQ(plan, plan_at(60, 120));

    // The GOP keeps its length in seconds: 120 frames at 60 fps is two seconds, so 100 at 50 fps.
    EXPECT_EQ(limit_to_refresh(plan, 50), "50 Hz monitor: 50 fps instead of 60");
    EXPECT_EQ(plan.fps, 50u);
    EXPECT_EQ(plan.gop_frames, 100u);

    // No refresh, 0 Hz and 1 Hz are all treated as unknown and leave a 144 fps plan alone.
    for (std::optional<std::uint32_t> unknown : {std::optional<std::uint32_t>{}, {0u}, {1u}}) {
        gpu::EncoderPlan unchanged = plan_at(144, 144);
        EXPECT_EQ(limit_to_refresh(unchanged, unknown), std::nullopt);
        EXPECT_EQ(unchanged, plan_at(144, 144));
    }
    gpu::EncoderPlan short_gop = plan_at(60, 30);
    // Cutting 60 fps to 30 would scale the GOP from 30 to 15, half a second, so it is held at 30.
    EXPECT_TRUE(limit_to_refresh(short_gop, 30));
    EXPECT_EQ(short_gop.gop_frames, 30u) << "at least one second";
}

TEST(StatusText, TargetsNotesAndTheWholeLine) {
    EXPECT_EQ(target_text({CaptureTarget::PrimaryMonitor{}}), "primary monitor");
    EXPECT_EQ(target_text({CaptureTarget::Monitor{R"(\\.\DISPLAY2)"}}), R"(monitor \\.\DISPLAY2)");
    EXPECT_EQ(target_text({CaptureTarget::Window{media::WindowHandle{0x1a2b}}}), "window 0x1A2B");

    // The notes are set in reverse of their display order to show that the line puts refresh,
    // window, backend.
    CaptureNotes notes;
    notes.backend =
        "WGC unavailable (DXGI forced by video.capture_backend); using DXGI Desktop "
        "Duplication";
    notes.window = "window capture failed (x); capturing its monitor";
    notes.refresh = "50 Hz monitor: 50 fps instead of 60";
    const CaptureTarget target{CaptureTarget::PrimaryMonitor{}};
    EXPECT_EQ(status_text({"DXGI duplication",
                           target,
                           {2560, 1440},
                           {1920, 1080},
                           50,
                           "Encoder (MF, H.264 20/30 Mbps, GOP 100, B 0)",
                           notes}),
              "DXGI duplication (primary monitor) 2560\u00D71440 \u2192 1920\u00D71080 @ 50 fps "
              "\u2192 Encoder (MF, H.264 20/30 Mbps, GOP 100, B 0) [50 Hz monitor: 50 fps "
              "instead of 60; window capture failed (x); capturing its monitor; WGC unavailable "
              "(DXGI forced by video.capture_backend); using DXGI Desktop Duplication]");
    // With no notes the line ends after the encoder, with no brackets.
    EXPECT_EQ(status_text({"WGC", target, {1920, 1080}, {1920, 1080}, 60, "E", CaptureNotes{}}),
              "WGC (primary monitor) 1920\u00D71080 \u2192 1920\u00D71080 @ 60 fps \u2192 E");
}

// Answers the item attempt's steps from a script and records which ran.
class ScriptedItemSteps final : public CaptureItemSteps {
  public:
    bool is_supported = true;
    std::optional<std::string> factory_error, window_error, monitor_error;
    Strings ran;

    bool supported() override {
        ran.push_back("supported");
        return is_supported;
    }
    Result<void> open_factory() override { return answer("factory", factory_error); }
    Result<void> item_for_window() override { return answer("window", window_error); }
    Result<void> item_for_monitor() override { return answer("monitor", monitor_error); }

  private:
    // The step is recorded even when it fails, so a failing step still shows in ran.
    Result<void> answer(const char* step, const std::optional<std::string>& error) {
        ran.push_back(step);
        if (error) {
            return fail(*error);
        }
        return {};
    }
};

// Each block is one row of the WGC attempt, checked by chosen interface, notes and the steps that
// ran.
TEST(BackendChoice, TheFiveRowsOfTheAttempt) {
    using config::CaptureBackend;
    {  // dxgi forced: no attempt at all
        ScriptedItemSteps steps;
        const auto choice = choose_backend(CaptureBackend::dxgi, false, steps);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->chosen, CaptureInterface::desktop_duplication);
        EXPECT_EQ(choice->backend_note,
                  "WGC unavailable (DXGI forced by video.capture_backend); "
                  "using DXGI Desktop Duplication");
        // Forcing DXGI runs no step, and the note names the setting as its reason.
        EXPECT_TRUE(steps.ran.empty());
    }
    {  // not supported: auto falls back, wgc fails
        ScriptedItemSteps steps;
        steps.is_supported = false;
        const auto choice = choose_backend(CaptureBackend::automatic, false, steps);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->backend_note,
                  "WGC unavailable (Windows.Graphics.Capture is not "
                  "supported here); using DXGI Desktop Duplication");
        EXPECT_EQ(steps.ran, Strings{"supported"});
        // The same unsupported answer with WGC forced is an error carrying only the reason, not a
        // note.
        const auto forced = choose_backend(CaptureBackend::wgc, false, steps);
        ASSERT_FALSE(forced);
        EXPECT_EQ(forced.error().message, "Windows.Graphics.Capture is not supported here");
    }
    {  // no factory: its text is the reason
        ScriptedItemSteps steps;
        steps.factory_error = "GraphicsCaptureItem factory: no (0x80004002)";
        const auto choice = choose_backend(CaptureBackend::automatic, true, steps);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->backend_note,
                  "WGC unavailable (GraphicsCaptureItem factory: no "
                  "(0x80004002)); using DXGI Desktop Duplication");
        // The chain stops at the first failing step; neither window nor monitor is tried.
        EXPECT_EQ(steps.ran, (Strings{"supported", "factory"}));
    }
    {  // the window fails: WGC on its monitor, even when WGC is forced
        ScriptedItemSteps steps;
        steps.window_error = "CreateForWindow: bad window";
        const auto choice = choose_backend(CaptureBackend::wgc, true, steps);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->chosen, CaptureInterface::graphics_capture);
        EXPECT_EQ(choice->window_note,
                  "window capture failed (CreateForWindow: bad window); capturing its monitor");
        // A window that falls back to its monitor keeps WGC, so there is no backend note.
        EXPECT_EQ(choice->backend_note, std::nullopt);
        EXPECT_EQ(steps.ran, (Strings{"supported", "factory", "window", "monitor"}));
    }
    {  // the monitor fails too: DXGI with both notes
        ScriptedItemSteps steps;
        steps.window_error = "w";
        steps.monitor_error = "CreateForMonitor: m";
        const auto choice = choose_backend(CaptureBackend::automatic, true, steps);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->chosen, CaptureInterface::desktop_duplication);
        EXPECT_TRUE(choice->window_note);
        // The backend note takes the monitor step's error as its reason.
        EXPECT_EQ(choice->backend_note,
                  "WGC unavailable (CreateForMonitor: m); using DXGI Desktop Duplication");
    }
    {  // a window item made: the monitor is not asked
        ScriptedItemSteps steps;
        const auto choice = choose_backend(CaptureBackend::automatic, true, steps);
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->chosen, CaptureInterface::graphics_capture);
        EXPECT_EQ(steps.ran, (Strings{"supported", "factory", "window"}));
    }
}

TEST(CaptureTuning, SetAndReadUnderOneLock) {
    // The tuning is read back as a pair; the test ends on normal and target, which equal a default
    // CaptureTuning.
    set_capture_tuning(config::GpuPriority::high, config::CaptureRate::system);
    EXPECT_EQ(capture_tuning(),
              (CaptureTuning{config::GpuPriority::high, config::CaptureRate::system}));
    set_capture_tuning(config::GpuPriority::normal, config::CaptureRate::target);
    EXPECT_EQ(capture_tuning(), CaptureTuning{});
}

TEST(GpuPriority, AppliesChangesOnlyAndLogsTheUnchangedCaseOnce) {
    CapturedLog& log = CapturedLog::fresh();
    GpuPriorityState state;
    std::vector<std::uint32_t> calls;
    std::uint32_t status = 0;
    // Stands in for the system call: records each priority class asked for and returns the
    // scripted status, where 0 lets the change be recorded.
    const ApplyPriorityClass apply = [&](std::uint32_t priority_class) {
        calls.push_back(priority_class);
        return status;
    };
    constexpr std::string_view target = "nurvo_media::win::video";

    // Normal counts as already in force: neither call reaches apply, yet the info line is written
    // once.
    state.apply(config::GpuPriority::normal, apply, target);
    state.apply(config::GpuPriority::normal, apply, target);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(log.messages(log::Level::info),
              Strings{"GPU scheduling priority: Normal (video.gpu_priority)"});

    state.apply(config::GpuPriority::high, apply, target);
    state.apply(config::GpuPriority::high, apply, target);
    state.apply(config::GpuPriority::normal, apply, target);
    // Only the two changes reach apply; the repeated High is skipped.
    EXPECT_EQ(calls, (std::vector<std::uint32_t>{4, 2}));
    EXPECT_EQ(log.messages(log::Level::info),
              (Strings{"GPU scheduling priority: Normal (video.gpu_priority)",
                       "GPU scheduling priority: High (video.gpu_priority)",
                       "GPU scheduling priority: Normal (video.gpu_priority)"}));

    status = 0xC000007A;
    // A non-zero status leaves the recorded priority at Normal and logs a warning with the status
    // in hex, under the given target.
    state.apply(config::GpuPriority::high, apply, target);
    EXPECT_EQ(state.applied(), config::GpuPriority::normal);
    EXPECT_EQ(log.messages(log::Level::warn),
              Strings{"GPU scheduling priority unchanged (NTSTATUS 0xC000007A)"});
    EXPECT_EQ(log.lines().back().target, target);
}

TEST(AdapterRecord, NameVendorAndMemoryFromTheRawDescription) {
    std::array<char16_t, 128> description{};
    // An unpaired high surrogate becomes U+FFFD while the text around it is kept.
    const std::u16string name = u"NVIDIA GeForce RTX 4070 \xD800x";
    std::copy(name.begin(), name.end(), description.begin());
    RawAdapterDescription raw{description, 0x10DE, 0x2786, 0, (8ull << 30) + 123, true};
    gpu::GpuAdapter adapter = adapter_record(raw);
    EXPECT_EQ(adapter.name, "NVIDIA GeForce RTX 4070 \uFFFDx");
    EXPECT_EQ(adapter.vendor_id, 0x10DEu);
    EXPECT_EQ(adapter.device_id, 0x2786u);
    // 8 GiB plus 123 bytes gives 8192 MiB: the leftover bytes are dropped.
    EXPECT_EQ(adapter.vram_mib, 8192u);
    EXPECT_TRUE(adapter.presents_foreground);

    // The software flag replaces the reported vendor with the software vendor id.
    raw.flags = software_adapter_flag;
    EXPECT_EQ(adapter_record(raw).vendor_id, gpu::software_vendor_id);

    // Bytes after the terminating NUL (as Wine leaves them) are not part of the name.
    description.fill(u'\x4141');
    const std::u16string wine_name = u"NVIDIA GeForce GTX 470";
    std::copy(wine_name.begin(), wine_name.end(), description.begin());
    description[wine_name.size()] = u'\0';
    EXPECT_EQ(adapter_record(raw).name, "NVIDIA GeForce GTX 470");

    const std::u16string pair = u"A\U0001F600";
    // A surrogate pair becomes one four-byte UTF-8 character; a lone low surrogate becomes U+FFFD.
    EXPECT_EQ(utf16_to_utf8_lossy(pair), "A\U0001F600");
    EXPECT_EQ(utf16_to_utf8_lossy(std::u16string(1, char16_t(0xDC00))), "\uFFFD");
}

TEST(ClockMath, CounterToHundredNanosecondsIn128Bits) {
    EXPECT_EQ(media::counter_to_100ns(10'000'000, 10'000'000), 10'000'000);
    // Three ticks of a 3 MHz counter are one microsecond, ten 100 ns units.
    EXPECT_EQ(media::counter_to_100ns(3, 3'000'000), 10);
    // 10^15 × 10^7 = 10^22 exceeds 2^64 (about 1.8 × 10^19), so only a wider product gives the
    // exact result.
    EXPECT_EQ(media::counter_to_100ns(1'000'000'000'000'000, 10'000'000), 1'000'000'000'000'000)
        << "the product passes 64 bits";
    // A zero frequency gives 0 instead of dividing by zero.
    EXPECT_EQ(media::counter_to_100ns(5, 0), 0);
}

TEST(UpdateInterval, ChoiceAndLines) {
    using config::CaptureRate;
    // The system setting leaves WGC's interval unset, whatever the frame rate and refresh.
    EXPECT_EQ(min_update_interval(CaptureRate::system, 60, 144), std::nullopt);
    EXPECT_EQ(default_interval_line(),
              "WGC min update interval: Windows default (video.capture_rate = system)");

    // Intervals are in 100 ns units: double 60 fps is 120 fps, and 10^7 / 120 = 83'333, shown as
    // 8.3 ms; an unknown refresh prints as ?.
    EXPECT_EQ(min_update_interval(CaptureRate::doubled, 60, std::nullopt), 83'333u);
    EXPECT_EQ(interval_set_line(83'333, CaptureRate::doubled, std::nullopt),
              "WGC min update interval 8.3 ms (up to 120 fps, video.capture_rate = Double, "
              "monitor ? Hz)");

    // 104'166 units is 10.4 ms, a cap of 96 fps as the line states.
    EXPECT_EQ(min_update_interval(CaptureRate::target, 60, 144), 104'166u);
    EXPECT_EQ(interval_set_line(104'166, CaptureRate::target, 144),
              "WGC min update interval 10.4 ms (up to 96 fps, video.capture_rate = Target, "
              "monitor 144 Hz)");
    // The failure's reason text is appended in parentheses.
    EXPECT_EQ(interval_unavailable_line("E_NOTIMPL"),
              "WGC min update interval not available (Windows 11 24H2+): capture may stop near "
              "60 fps (E_NOTIMPL)");
}

TEST(EncoderSettings, QualityVsSpeedByExactPresetName) {
    EXPECT_EQ(quality_vs_speed("TU6"), 33u);
    EXPECT_EQ(quality_vs_speed("balanced"), 50u);
    // Names match exactly, and an unknown one gets the balanced value 50.
    EXPECT_EQ(quality_vs_speed("p4"), 50u) << "case-sensitive: an unknown name";
    EXPECT_EQ(quality_vs_speed("P1"), 0u);
    EXPECT_EQ(quality_vs_speed("P7"), 100u);
    EXPECT_EQ(quality_vs_speed("TU1"), 100u);
    EXPECT_EQ(quality_vs_speed("quality"), 83u);
}

TEST(EncoderSettings, DescriptionAndFrameDuration) {
    gpu::EncoderPlan plan;
    plan.encoder = gpu::EncoderKind::nvenc;
    plan.bitrate_kbps = 20000;
    plan.max_bitrate_kbps = 30000;
    plan.gop_frames = 120;
    plan.b_frames = 2;
    // Nvenc is named as used through MF, with the average and peak bitrates as 20/30 Mbps.
    EXPECT_EQ(encoder_description("NVIDIA H.264 Encoder MFT", plan),
              "NVIDIA H.264 Encoder MFT (Nvenc via MF, H.264 20/30 Mbps, GOP 120, B 2)");
    plan.encoder = gpu::EncoderKind::media_foundation;
    plan.bitrate_kbps = 8500;
    // Bitrates are shown in whole Mbps, truncated: 8500 kbps is 8.
    EXPECT_EQ(encoder_description("hardware H.264 MFT", plan),
              "hardware H.264 MFT (MF, H.264 8/30 Mbps, GOP 120, B 2)");

    // Durations are 10^7 / fps in 100 ns units, truncated (60 fps gives 166'666); 0 fps gives one
    // second.
    EXPECT_EQ(frame_duration(0), 10'000'000);
    EXPECT_EQ(frame_duration(60), 166'666);
    EXPECT_EQ(frame_duration(30), 333'333);
}

TEST(EncoderSettings, VendorAddressChoosesTheEncoder) {
    using Urls = std::vector<std::optional<std::string>>;
    const Urls intel_then_nvidia{"PCI\\VEN_8086&DEV_A780", "pci\\ven_10de&dev_2786"};
    // The vendor code matches in either letter case, so the lower-case address is chosen for
    // 0x10DE.
    EXPECT_EQ(choose_encoder_by_vendor(intel_then_nvidia, 0x10DE), 1u);
    EXPECT_EQ(choose_encoder_by_vendor(intel_then_nvidia, 0x8086), 0u);
    EXPECT_EQ(choose_encoder_by_vendor(intel_then_nvidia, 0x1002), 0u) << "no match: the first";
    // No vendor falls back to the first address, just as no match does.
    EXPECT_EQ(choose_encoder_by_vendor(intel_then_nvidia, std::nullopt), 0u);
    const Urls unreadable_second{"PCI\\VEN_8086", std::nullopt, "PCI\\VEN_10DE"};
    EXPECT_EQ(choose_encoder_by_vendor(unreadable_second, 0x10DE), 1u)
        << "an unreadable address is taken at once";
}

}  // namespace
}  // namespace nurvo::video
