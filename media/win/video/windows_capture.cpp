/*
 * Carries out one capture run on Windows by giving run_capture_session a WindowsBinding, whose
 * methods each open one stage and leave state that later methods read. open_device starts Media
 * Foundation, creates a multithread-protected Direct3D 11 device on the planned adapter, records
 * the adapter vendor and target monitor, and returns the monitor's refresh rate. open_backend
 * picks Windows.Graphics.Capture or Desktop Duplication; duplication_ is non-null only for the
 * latter, and turn_ carries the duplicated output's rotation. open_converter and open_encoder use
 * that device. start_delivery runs either a duplication loop on its own thread or a capture
 * session whose callbacks deliver frames.
 */
#include "media/win/video/windows_capture.h"

#include <d3d10.h>
#include <d3d11.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <memory>
#include <optional>

#include "core/os/win/wide.h"
#include "media/video/capture_session.h"
#include "media/video/capture_tuning.h"
#include "media/video/delivery_thread.h"
#include "media/video/duplication_loop.h"
#include "media/video/gpu_priority.h"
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

// BGRA support matches the BGRA8 frames the capture paths produce. Video support lets the same
// device serve the video processor.
constexpr UINT device_flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT;

// Folds only the ASCII letters A to Z. For example, "DISPLAY1" and "display1" compare equal, while
// strings of different lengths never do.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The window handle is stored as an integer and cast back through uintptr_t. Monitor targets give
// nullptr.
HWND window_of(const CaptureTarget& target) noexcept {
    const auto* window = std::get_if<CaptureTarget::Window>(&target.value);
    return window != nullptr ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window->handle))
                             : nullptr;
}

// A window target resolves to the monitor showing that window, or the primary one. A monitor
// target is matched by device name against every listed monitor. Anything unmatched falls back to
// the primary monitor, which contains the point (0, 0).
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

// Returns nullopt when the monitor has no reference or when its current display settings cannot be
// read.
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

// Windows.Graphics.Capture delivers on the pool's callbacks; closing the session ends them.
class WgcDelivery final : public FrameDelivery {
  public:
    WgcDelivery(WgcSession session, StopFlag stop)
        : session_(std::move(session)), stop_(std::move(stop)) {}
    // Closing the session first ends the pool's callbacks before the stop flag is raised.
    void finish() override {
        session_.close();
        stop_.set();
    }

  private:
    WgcSession session_;
    StopFlag stop_;
};

// The Windows half of a capture run: Media Foundation, the Direct3D 11 device, Windows.Graphics
// .Capture or Desktop Duplication, the video processor and the hardware H.264 encoder.
class WindowsBinding final : public CaptureBinding {
  public:
    explicit WindowsBinding(const WindowsCaptureRequest& request) : request_(request) {}

    Result<std::optional<std::uint32_t>> open_device(CaptureNotes& /*notes*/) override {
        // Media Foundation for this thread, until this run's objects are gone.
        Result<media::MfThreadSession> media_foundation = media::mf_startup();
        if (!media_foundation) {
            return fail(media_foundation.error());
        }
        // Media Foundation is kept in a member so it lasts as long as the binding, not just this
        // call.
        media_foundation_.emplace(std::move(*media_foundation));

        // The adapter and the device.
        Result<ComPtr<IDXGIAdapter>> adapter = planned_adapter(request_.plan);
        if (!adapter) {
            return fail(adapter.error());
        }
        // D3D11CreateDevice requires D3D_DRIVER_TYPE_UNKNOWN with an explicit adapter and a
        // concrete driver type such as D3D_DRIVER_TYPE_HARDWARE without one. The choice therefore
        // follows whether planned_adapter returned an adapter.
        const HRESULT hr = ::D3D11CreateDevice(
            adapter->Get(), *adapter ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE, nullptr,
            device_flags, nullptr, 0, D3D11_SDK_VERSION, &devices_.device, nullptr,
            &devices_.context);
        if (FAILED(hr)) {
            return fail(win::hresult_text("D3D11CreateDevice", hr));
        }
        if (!devices_.device) {
            return fail("no D3D11 device");
        }
        if (!devices_.context) {
            return fail("no D3D11 context");
        }
        ComPtr<ID3D10Multithread> multithread;
        // The device is reached from more than one thread, including the free-threaded pool's
        // callbacks and the delivery thread. Multithread protection serializes calls through its
        // immediate context. A device without ID3D10Multithread runs without it.
        if (SUCCEEDED(devices_.device.As(&multithread))) {
            multithread->SetMultithreadProtected(TRUE);
        }
        apply_gpu_priority(process_gpu_priority(), capture_tuning().gpu_priority,
                           devices_.device.Get());

        // The vendor, for the encoder's choice.
        if (*adapter) {
            DXGI_ADAPTER_DESC desc{};
            if (SUCCEEDED((*adapter)->GetDesc(&desc))) {
                vendor_ = desc.VendorId;
            }
        }

        // The target monitor.
        monitor_ = target_monitor(request_.target);
        // The refresh rate found here is returned to the session, and monitor_ is what
        // open_backend relies on.
        return display_frequency(monitor_);
    }

    Result<OpenedBackend> open_backend(const gpu::EncoderPlan& /*plan*/,
                                       CaptureNotes& notes) override {
        const HWND window = window_of(request_.target);
        // A fresh WgcItemSteps replaces any earlier one. Its window is null for monitor targets,
        // which is why choose_backend is also told whether a window exists.
        steps_.emplace(window, monitor_);
        Result<BackendChoice> choice = choose_backend(request_.backend, window != nullptr, *steps_);
        if (!choice) {
            return fail(choice.error());
        }
        notes.window = choice->window_note;
        notes.backend = choice->backend_note;
        // With Windows.Graphics.Capture the source size comes from the capture item chosen by the
        // steps, and no duplication is opened. That leaves duplication_ empty, which
        // start_delivery uses to choose the capture path.
        if (choice->chosen == CaptureInterface::graphics_capture) {
            win::abi::SizeInt32 size{};
            const HRESULT hr = steps_->item()->get_Size(&size);
            if (FAILED(hr)) {
                return fail(win::hresult_text("capture item size", hr));
            }
            return OpenedBackend{wgc_backend_name, Size{static_cast<std::uint32_t>(size.width),
                                                        static_cast<std::uint32_t>(size.height)}};
        }
        Result<ComPtr<IDXGIOutputDuplication>> opened =
            duplicate_output(devices_.device.Get(), monitor_);
        if (!opened) {
            return fail(opened.error());
        }
        duplication_ = std::move(*opened);
        // The duplicated output's rotation is kept in turn_ for open_converter. On the capture
        // item path turn_ stays none.
        const RotatedSource rotated = duplication_source(duplication_.Get());
        turn_ = rotated.upright;
        return OpenedBackend{dxgi_backend_name, rotated.source};
    }

    Result<std::unique_ptr<Nv12Backend>> open_converter(Size output,
                                                        const gpu::EncoderPlan& plan) override {
        if (Result<void> opened = open_video_interfaces(devices_); !opened) {
            return fail(opened.error());
        }
        return make_d3d11_nv12_backend(devices_, output, plan.fps, turn_);
    }

    Result<OpenedEncoder> open_encoder(Size output, const gpu::EncoderPlan& plan) override {
        Result<MfH264Encoder> encoder =
            create_h264_encoder(devices_.device.Get(), vendor_, output, plan);
        if (!encoder) {
            return fail(encoder.error());
        }
        return OpenedEncoder{std::move(encoder->encoder), std::move(encoder->description)};
    }

    Result<std::unique_ptr<FrameDelivery>> start_delivery(DeliveryStart start) override {
        // A non-null duplication_ means open_backend chose Desktop Duplication. Otherwise steps_
        // holds the capture item to use.
        if (duplication_) {
            // The binding owns the duplicator, and the thread's lambda holds only its raw pointer.
            // Because it is declared after devices_, it is destroyed before the device.
            duplicator_ = std::make_unique<DxgiDuplicator>(devices_.device, monitor_, duplication_);
            const StopFlag stop = start.stop;
            Result<std::unique_ptr<DeliveryThread>> thread = DeliveryThread::start(
                dxgi_thread_name, stop,
                [duplicator = duplicator_.get(),
                 setup = DuplicationSetup{std::move(start.frames), start.counters, start.conversion,
                                          start.clock, start.service, start.stop, start.source,
                                          start.fps, std::string(dxgi_source_text)}]() mutable {
                    duplication_loop(*duplicator, std::move(setup));
                });
            if (!thread) {
                return fail(thread.error());
            }
            return std::unique_ptr<FrameDelivery>(std::move(*thread));
        }
        FrameArrivalSetup setup{std::move(start.frames),
                                start.counters,
                                start.conversion,
                                start.clock,
                                {},
                                start.source,
                                start.fps};
        // The pointer passed here is borrowed from steps_, and start_wgc takes its own reference
        // when it creates the session.
        Result<WgcSession> session = start_wgc(
            WgcStart{devices_.device.Get(), steps_->item().Get(), std::move(setup), start.refresh});
        if (!session) {
            return fail(session.error());
        }
        return std::unique_ptr<FrameDelivery>(
            std::make_unique<WgcDelivery>(std::move(*session), start.stop));
    }

  private:
    // A reference, so the request must outlive the binding. run_windows_capture keeps it alive for
    // the whole run.
    const WindowsCaptureRequest& request_;
    // Declared so that they go in the reverse order: the capture, the device, Media Foundation.
    std::optional<media::MfThreadSession> media_foundation_;
    D3d11Devices devices_;
    std::optional<std::uint32_t> vendor_;
    HMONITOR monitor_ = nullptr;
    std::optional<WgcItemSteps> steps_;
    ComPtr<IDXGIOutputDuplication> duplication_;
    std::unique_ptr<DxgiDuplicator> duplicator_;
    QuarterTurns turn_ = QuarterTurns::none;
};

}  // namespace

Result<void> run_windows_capture(CaptureRun& run, const WindowsCaptureRequest& request) {
    // GetCurrentThread returns a pseudo-handle, so it is duplicated into a real handle with only
    // SYNCHRONIZE access for waiting on the thread's end. If DuplicateHandle fails, self stays
    // null and null is what the witness receives.
    if (request.thread_witness) {
        HANDLE self = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                          SYNCHRONIZE, FALSE, 0);
        request.thread_witness(self);
    }
    // One QPC-based clock, shared with run_capture_session for the whole run.
    auto clock = std::make_shared<QpcEngineClock>();
    WindowsBinding binding(request);
    return run_capture_session(
        run, binding,
        CaptureSessionSettings{request.plan, request.target, request.report_period_us,
                               win_video_log_target},
        clock);
}

}  // namespace nurvo::video
