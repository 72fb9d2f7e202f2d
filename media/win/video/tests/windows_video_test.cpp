// The Windows video bindings under Wine: the adapter list and encoder probes for real, and the
// error texts of every step Wine cannot run (no H.264 transform, no video device, no
// duplication, no Windows.Graphics.Capture). Texts are checked by their structure (context,
// code), not Wine's wording.

#include <gtest/gtest.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "media/video/backend_choice.h"
#include "media/video/capture_tuning.h"
#include "media/video/gpu_priority.h"
#include "media/video/testing/captured_log.h"
#include "media/win/mf_startup.h"
#include "media/win/video/adapters.h"
#include "media/win/video/d3d11_nv12.h"
#include "media/win/video/dxgi_duplication.h"
#include "media/win/video/gpu_priority_win.h"
#include "media/win/video/mf_h264_encoder.h"
#include "media/win/video/windows_video_source.h"
#include "media/win/windows_platform.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;
using testing::CapturedLog;

// With a prefix longer than the text, substr returns the whole text, which cannot equal the longer
// prefix, so the result is false without a size check.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
// The size check must come first: otherwise text.size() - suffix.size() wraps around and substr
// throws out_of_range.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "{context}: {message} ({code}) ({code})", or "{context}: {code} ({code})" where the system has
// no message for the code.
void expect_hresult_text(std::string_view text, std::string_view context, std::string_view code) {
    // Only the tail is checked in the message form, so the system's wording between the context
    // and the codes can be anything; for code 0x80004002 the tail must be " (0x80004002)
    // (0x80004002)".
    const std::string with_message = fmt::format(" ({}) ({})", code, code);
    // When the system has no message, the whole text must match exactly, e.g. "ID3D11VideoDevice:
    // 0x80004002 (0x80004002)".
    const std::string without = fmt::format("{}: {} ({})", context, code, code);
    EXPECT_TRUE(starts_with(text, fmt::format("{}: ", context))) << text;
    EXPECT_TRUE(ends_with(text, with_message) || text == without) << text;
}

// Both pointers stay empty when device creation fails, so callers must test device before using
// either.
struct Device {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
};

// Uses the default adapter with the hardware driver and asks for BGRA and video support; a failure
// is a non-fatal expectation, so each caller follows with ASSERT_TRUE on the device.
Device hardware_device() {
    Device made;
    const HRESULT hr =
        ::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                            D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                            nullptr, 0, D3D11_SDK_VERSION, &made.device, nullptr, &made.context);
    EXPECT_EQ(hr, S_OK);
    return made;
}

// The one plan shared by the encoder and the source tests; at 60 fps the 120-frame GOP spans two
// seconds, with a 20,000 kbps average capped at 30,000 kbps.
gpu::EncoderPlan plan_1080p60() {
    gpu::EncoderPlan plan;
    plan.preset = "P4";
    plan.height = 1080;
    plan.bitrate_kbps = 20'000;
    plan.max_bitrate_kbps = 30'000;
    plan.fps = 60;
    plan.gop_frames = 120;
    plan.encoder = gpu::EncoderKind::nvenc;
    plan.b_frames = 2;
    return plan;
}

// Passes on any non-empty list whose names are non-empty and hold no NUL; the printed line only
// records what the adapters reported.
TEST(WindowsVideo, TheAdapterListCarriesWinesAdapterWithoutTrailingNuls) {
    const media::WindowsPlatform platform;
    const std::vector<gpu::GpuAdapter> adapters = platform.gpu_adapters();
    ASSERT_FALSE(adapters.empty());
    for (const gpu::GpuAdapter& adapter : adapters) {
        EXPECT_FALSE(adapter.name.empty());
        EXPECT_EQ(adapter.name.find('\0'), std::string::npos);
        std::printf("adapter: \"%s\" vendor 0x%04X device 0x%04X, %llu MiB%s\n",
                    adapter.name.c_str(), adapter.vendor_id, adapter.device_id,
                    static_cast<unsigned long long>(adapter.vram_mib),
                    adapter.presents_foreground ? ", shows the foreground" : "");
    }
}

TEST(WindowsVideo, WithoutHardwareTransformsTheProbesSayAbsentAndTheEncoderSaysSo) {
    const media::WindowsPlatform platform;
    EXPECT_FALSE(platform.has_hardware_encoder());
    const gpu::VendorProbe probe = platform.probe_vendor_encoder(gpu::GpuAdapter{});
    EXPECT_EQ(probe.status, gpu::VendorProbe::Status::absent);
    // absent together with probe_ok means the probe itself ran and found no encoder, which differs
    // from a probe that failed.
    EXPECT_TRUE(probe.probe_ok);

    // The session is kept alive for the rest of the test, so the encoder is created while Media
    // Foundation is started on this thread.
    const Result<media::MfThreadSession> session = media::mf_startup();
    ASSERT_TRUE(session);
    const Device device = hardware_device();
    ASSERT_TRUE(device.device);
    Result<MfH264Encoder> encoder =
        create_h264_encoder(device.device.Get(), 0x10DE, Size{1920, 1080}, plan_1080p60());
    ASSERT_FALSE(encoder);
    EXPECT_EQ(encoder.error().message, no_hardware_encoder_message);
}

TEST(WindowsVideo, TheConverterNeedsTheVideoDevice) {
    const Device device = hardware_device();
    ASSERT_TRUE(device.device);
    // Only the device and context are supplied; the remaining two slots are left null for
    // open_video_interfaces to fill.
    D3d11Devices devices{device.device, device.context, nullptr, nullptr};
    Result<void> opened = open_video_interfaces(devices);
    ASSERT_FALSE(opened);
    expect_hresult_text(opened.error().message, "ID3D11VideoDevice", "0x80004002");
}

// A source set to fail, its start's error and what remains afterwards.
struct FailedStart {
    std::string error;
    std::string status_after;
    std::chrono::milliseconds stop_took{};
    // Starts as WAIT_FAILED so that a source that never reported a thread fails the WAIT_OBJECT_0
    // check.
    DWORD thread_wait = WAIT_FAILED;
};

// Builds a source for the given backend, expects start to fail, records the error, the status text
// and how long stop takes, then checks the worker thread that the source reported.
FailedStart start_and_stop(config::CaptureBackend backend) {
    struct Witness {
        std::mutex mutex;
        HANDLE thread = nullptr;
    };
    // Held by shared_ptr so the lambda's copy keeps it alive independently of the source; the
    // mutex guards the handle between the callback and the read after stop.
    auto witness = std::make_shared<Witness>();
    WindowsVideoSourceOptions options;
    options.thread_witness = [witness](HANDLE thread) {
        std::lock_guard lock(witness->mutex);
        witness->thread = thread;
    };
    WindowsVideoSource source(plan_1080p60(), CaptureTarget{}, backend, std::move(options));
    channel::Channel<media::CaptureMessage> service = media::make_service_channel();
    FailedStart seen;
    Result<void> started = source.start(std::move(service.sender));
    EXPECT_FALSE(started);
    if (!started) {
        seen.error = started.error().message;
    }
    // The status is read after the failed start but before stop, so it shows what the failure
    // alone left behind.
    seen.status_after = source.describe();
    const auto before = std::chrono::steady_clock::now();
    source.stop();
    seen.stop_took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    std::lock_guard lock(witness->mutex);
    if (witness->thread != nullptr) {
        // A zero timeout only polls: WAIT_OBJECT_0 means the thread had already exited when stop
        // returned. The test closes the handle it was given.
        seen.thread_wait = ::WaitForSingleObject(witness->thread, 0);
        ::CloseHandle(witness->thread);
    }
    return seen;
}

TEST(WindowsVideo, DescribeBeforeStartGivesTheStartingText) {
    const WindowsVideoSource source(plan_1080p60(), CaptureTarget{},
                                    config::CaptureBackend::automatic);
    EXPECT_EQ(source.describe(), windows_initial_status);
}

TEST(WindowsVideo, FailedStartsKeepTheStartingTextAndStopAtOnce) {
    struct Case {
        config::CaptureBackend backend;
        const char* name;
    };
    // All three backends go through the same failure path; each one gets a fresh source and
    // service channel.
    for (const Case c :
         {Case{config::CaptureBackend::wgc, "wgc"}, Case{config::CaptureBackend::automatic, "auto"},
          Case{config::CaptureBackend::dxgi, "dxgi"}}) {
        const FailedStart seen = start_and_stop(c.backend);
        std::printf("start with %s: %s\n", c.name, seen.error.c_str());
        // wgc must give unsupported_reason exactly. The other two may stop early with
        // other_gpu_message; otherwise they must carry the DuplicateOutput code.
        if (c.backend == config::CaptureBackend::wgc) {
            EXPECT_EQ(seen.error, unsupported_reason);
        } else if (seen.error != other_gpu_message) {
            expect_hresult_text(seen.error, "DuplicateOutput", "0x80004001");
        }
        EXPECT_EQ(seen.status_after, windows_initial_status) << c.name;
        // A stop that waited on a stuck thread would exceed one second; the wait check then
        // confirms the thread is gone.
        EXPECT_LT(seen.stop_took, std::chrono::milliseconds(1000)) << c.name;
        EXPECT_EQ(seen.thread_wait, WAIT_OBJECT_0) << c.name;
    }
}

TEST(WindowsVideo, GpuPriorityHighWarnsOnceWhereTheCallIsMissingAndNormalOnlyLogs) {
    // Each fresh() call gives a log with no earlier messages, so the normal case below sees
    // nothing from the high case.
    CapturedLog& log = CapturedLog::fresh();
    {
        GpuPriorityState fresh;
        // With no handle, the high request yields exactly one warning carrying the NTSTATUS, no
        // info line, and the state still reports normal.
        apply_gpu_priority(fresh, config::GpuPriority::high, nullptr);
        EXPECT_EQ(
            log.messages(log::Level::warn),
            std::vector<std::string>{"GPU scheduling priority unchanged (NTSTATUS 0xC000007A)"});
        EXPECT_TRUE(log.messages(log::Level::info).empty());
        EXPECT_EQ(fresh.applied(), config::GpuPriority::normal);
    }
    CapturedLog& normal_log = CapturedLog::fresh();
    {
        GpuPriorityState fresh;
        // Asking for normal needs no system call here: one info line and no warning.
        apply_gpu_priority(fresh, config::GpuPriority::normal, nullptr);
        EXPECT_TRUE(normal_log.messages(log::Level::warn).empty());
        EXPECT_EQ(normal_log.messages(log::Level::info),
                  std::vector<std::string>{"GPU scheduling priority: Normal (video.gpu_priority)"});
    }
}

}  // namespace
}  // namespace nurvo::video
