#include "media/win/video/windows_capture.h"

#include <d3d10.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "core/log/log.h"
#include "core/os/thread_name.h"
#include "core/os/win/wide.h"
#include "media/video/capture_counters.h"
#include "media/video/capture_tuning.h"
#include "media/video/duplication_loop.h"
#include "media/video/encode_loop.h"
#include "media/video/encoder_settings.h"
#include "media/video/geometry.h"
#include "media/video/gpu_priority.h"
#include "media/video/refresh_limit.h"
#include "media/video/status_text.h"
#include "media/win/hresult_text.h"
#include "media/win/mf_startup.h"
#include "media/win/monitors.h"
#include "media/win/video/adapters.h"
#include "media/win/video/d3d11_nv12.h"
#include "media/win/video/dxgi_duplication.h"
#include "media/win/video/gpu_priority_win.h"
#include "media/win/video/mf_h264_encoder.h"
#include "media/win/video/qpc_engine_clock.h"
#include "media/win/video/wgc_capture.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT device_flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

HWND window_of(const CaptureTarget& target) noexcept {
    const auto* window = std::get_if<CaptureTarget::Window>(&target.value);
    return window != nullptr ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window->handle))
                             : nullptr;
}

HMONITOR target_monitor(const CaptureTarget& target) {
    if (const HWND window = window_of(target); window != nullptr) {
        return ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    }
    if (const auto* named = std::get_if<CaptureTarget::Monitor>(&target.value)) {
        for (const HMONITOR monitor : list_monitors()) {
            const std::optional<MonitorRef> ref = monitor_ref(monitor);
            if (ref && same_ignoring_ascii_case(ref->device_name, named->device_name)) {
                return monitor;
            }
        }
    }
    return ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

std::optional<std::uint32_t> display_frequency(HMONITOR monitor) {
    const std::optional<MonitorRef> ref = monitor_ref(monitor);
    if (!ref) {
        return std::nullopt;
    }
    const std::wstring name = os::win::widen(ref->device_name);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    if (::EnumDisplaySettingsW(name.c_str(), ENUM_CURRENT_SETTINGS, &mode) == FALSE) {
        return std::nullopt;
    }
    return mode.dmDisplayFrequency;
}

// The adapter the plan names, or the first that shows the foreground window; none means the
// system's default hardware adapter.
Result<ComPtr<IDXGIAdapter>> planned_adapter(const gpu::EncoderPlan& plan) {
    std::vector<AdapterEntry> entries = enumerate_adapters();
    AdapterEntry* taken = nullptr;
    if (plan.adapter) {
        if (*plan.adapter < entries.size()) {
            taken = &entries[*plan.adapter];
        }
    } else {
        for (AdapterEntry& entry : entries) {
            if (entry.record.presents_foreground) {
                taken = &entry;
                break;
            }
        }
    }
    ComPtr<IDXGIAdapter> adapter;
    if (taken != nullptr) {
        const HRESULT hr = taken->adapter.As(&adapter);
        if (FAILED(hr)) {
            return fail(win::hresult_text("adapter", hr));
        }
    }
    return adapter;
}

// What delivers the frames of a running capture.
struct WgcDelivery {
    WgcSession session;
};
struct DxgiDelivery {
    std::unique_ptr<DxgiDuplicator> duplicator;
    std::thread thread;
};

}  // namespace

Result<void> run_windows_capture(CaptureRun& run, const WindowsCaptureRequest& request) {
    if (request.thread_witness) {
        HANDLE self = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                          SYNCHRONIZE, FALSE, 0);
        request.thread_witness(self);
    }
    const std::string_view target_log = win_video_log_target;
    auto clock = std::make_shared<QpcEngineClock>();

    // 1. Media Foundation for this thread, until this run's objects are gone.
    const Result<media::MfThreadSession> media_foundation = media::mf_startup();
    if (!media_foundation) {
        return fail(media_foundation.error());
    }
    // 2. The adapter.
    Result<ComPtr<IDXGIAdapter>> adapter = planned_adapter(request.plan);
    if (!adapter) {
        return fail(adapter.error());
    }
    // 3. The device.
    D3d11Devices devices;
    HRESULT hr = ::D3D11CreateDevice(adapter->Get(),
                                     *adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE,
                                     nullptr, device_flags, nullptr, 0, D3D11_SDK_VERSION,
                                     &devices.device, nullptr, &devices.context);
    if (FAILED(hr)) {
        return fail(win::hresult_text("D3D11CreateDevice", hr));
    }
    if (!devices.device) {
        return fail("no D3D11 device");
    }
    if (!devices.context) {
        return fail("no D3D11 context");
    }
    ComPtr<ID3D10Multithread> multithread;
    if (SUCCEEDED(devices.device.As(&multithread))) {
        multithread->SetMultithreadProtected(TRUE);
    }
    // 4. GPU priority.
    apply_gpu_priority(process_gpu_priority(), capture_tuning().gpu_priority, devices.device.Get());
    // 5. The vendor, for the encoder's choice.
    std::optional<std::uint32_t> vendor;
    if (*adapter) {
        DXGI_ADAPTER_DESC desc{};
        if (SUCCEEDED((*adapter)->GetDesc(&desc))) {
            vendor = desc.VendorId;
        }
    }
    // 6. The target monitor.
    const HMONITOR monitor = target_monitor(request.target);
    // 7. The refresh limit.
    CaptureNotes notes;
    gpu::EncoderPlan plan = request.plan;
    const std::optional<std::uint32_t> refresh = known_refresh(display_frequency(monitor));
    notes.refresh = limit_to_refresh(plan, refresh);
    // 8. The capture interface.
    WgcItemSteps steps(window_of(request.target), monitor);
    Result<BackendChoice> choice =
        choose_backend(request.backend, window_of(request.target) != nullptr, steps);
    if (!choice) {
        return fail(choice.error());
    }
    notes.window = choice->window_note;
    notes.backend = choice->backend_note;
    Size source;
    QuarterTurns turn = QuarterTurns::none;
    ComPtr<IDXGIOutputDuplication> duplication;
    std::string_view backend_name = wgc_backend_name;
    if (choice->chosen == CaptureInterface::graphics_capture) {
        win::abi::SizeInt32 size{};
        hr = steps.item()->get_Size(&size);
        if (FAILED(hr)) {
            return fail(win::hresult_text("capture item size", hr));
        }
        source = Size{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    } else {
        Result<ComPtr<IDXGIOutputDuplication>> opened = duplicate_output(devices.device.Get(), monitor);
        if (!opened) {
            return fail(opened.error());
        }
        duplication = std::move(*opened);
        const RotatedSource rotated = duplication_source(duplication.Get());
        source = rotated.source;
        turn = rotated.upright;
        backend_name = dxgi_backend_name;
    }
    // 9. The output size.
    const Size output = output_size(source, plan.height);
    // 10. The converter.
    if (Result<void> opened = open_video_interfaces(devices); !opened) {
        return fail(opened.error());
    }
    Result<std::unique_ptr<Nv12Conversion>> conversion = Nv12Conversion::create(
        make_d3d11_nv12_backend(devices, output, plan.fps, turn), source, target_log);
    if (!conversion) {
        return fail(conversion.error());
    }
    std::shared_ptr<Nv12Conversion> converter = std::move(*conversion);
    // 11. The encoder.
    Result<MfH264Encoder> encoder = create_h264_encoder(devices.device.Get(), vendor, output, plan);
    if (!encoder) {
        return fail(encoder.error());
    }
    // 12. The status.
    const std::string status = status_text(StatusFacts{backend_name, request.target, source, output,
                                                       plan.fps, encoder->description, notes});
    run.set_status(status);
    // 13. Frame delivery.
    channel::Channel<media::CapturedFrame> frames = media::make_frame_channel();
    auto counters = std::make_shared<CaptureCounters>();
    const StopFlag capture_stop;
    std::variant<std::monostate, WgcDelivery, DxgiDelivery> delivery;
    if (duplication) {
        DxgiDelivery dxgi{std::make_unique<DxgiDuplicator>(devices.device, monitor, duplication), {}};
        DuplicationSetup setup{std::move(frames.sender), counters, converter, clock, run.service(),
                               capture_stop, source, plan.fps, std::string(dxgi_source_text)};
        try {
            dxgi.thread = std::thread([duplicator = dxgi.duplicator.get(),
                                       setup = std::move(setup)]() mutable {
                os::set_current_thread_name(dxgi_thread_name);
                duplication_loop(*duplicator, std::move(setup));
            });
        } catch (const std::system_error& error) {
            encoder->encoder->end_stream();
            return fail(error.what());
        }
        delivery = std::move(dxgi);
    } else {
        FrameArrivalSetup setup{std::move(frames.sender), counters, converter, clock, {}, source,
                                plan.fps};
        Result<WgcSession> session =
            start_wgc(WgcStart{devices.device.Get(), steps.item().Get(), std::move(setup), refresh});
        if (!session) {
            encoder->encoder->end_stream();
            return fail(session.error());
        }
        delivery = WgcDelivery{std::move(*session)};
    }
    // 14. Success.
    const bool started = run.report_started();
    if (started) {
        NURVO_LOG_INFO(target_log, "video capture started: {}", status);
    }
    // 15. The encode loop; a start that gave up waiting gets none.
    Result<void> result;
    if (started) {
        ChannelFrameInbox inbox(std::move(frames.receiver));
        const EncodeLoopIo io{*encoder->encoder, inbox, *run.service(), run.stop(), *counters, *clock};
        const EncodeLoopSettings settings{frame_duration(plan.fps), output, plan.b_frames,
                                          request.report_period_us, target_log};
        result = encode_loop(io, settings);
    }
    // 16. Tear-down.
    if (auto* wgc = std::get_if<WgcDelivery>(&delivery)) {
        wgc->session.close();
    }
    capture_stop.set();
    if (auto* dxgi = std::get_if<DxgiDelivery>(&delivery)) {
        dxgi->thread.join();
    }
    encoder->encoder->end_stream();
    return result;
}

}  // namespace nurvo::video
