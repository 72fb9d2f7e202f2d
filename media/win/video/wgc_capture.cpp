/*
 * Starts Windows.Graphics.Capture for one target and wires its frames into the frame-arrival
 * handler. The three activation factories are fetched once per process through lazily filled,
 * mutex-guarded holders and then shared by every caller. WgcItemSteps turns a window or monitor
 * handle into a capture item, and its methods need open_factory to have succeeded before either
 * item step. start_wgc then converts the Direct3D 11 device for the Windows Runtime and builds a
 * free-threaded frame pool and a session from that item. It turns off the border and cursor where
 * supported, sets the update interval, registers the handler and starts capture, closing what it
 * built on any failure.
 */
#include "media/win/video/wgc_capture.h"

#include <combaseapi.h>
#include <roapi.h>
#include <winstring.h>

#include <mutex>

#include "core/log/log.h"
#include "media/video/capture_tuning.h"
#include "media/video/update_interval.h"
#include "media/win/hresult_text.h"
#include "media/win/video/frame_arrived_handler.h"
#include "media/win/video/mf_h264_encoder.h"
#include "media/win/video/system_calls.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;
namespace abi = win::abi;

// The buffer count passed to CreateFreeThreaded for the frame pool.
constexpr std::int32_t pool_buffers = 3;

// An activation factory; a thread outside every apartment joins the multithreaded one and
// asks again.
template <typename Interface>
HRESULT activation_factory(const wchar_t* runtime_class, ComPtr<Interface>& factory) {
    // The string reference lives in this header on the stack and points into runtime_class. It is
    // only valid inside this call, which is all RoGetActivationFactory needs.
    HSTRING_HEADER header{};
    HSTRING name = nullptr;
    HRESULT hr = ::WindowsCreateStringReference(
        runtime_class, static_cast<UINT32>(std::wcslen(runtime_class)), &header, &name);
    if (FAILED(hr)) {
        return hr;
    }
    hr = ::RoGetActivationFactory(name, __uuidof(Interface),
                                  reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    // CO_E_NOTINITIALIZED means this thread has not initialized COM. Joining the multithreaded
    // apartment by usage count lets the second request succeed without initializing COM on the
    // thread.
    if (hr == CO_E_NOTINITIALIZED) {
        CO_MTA_USAGE_COOKIE cookie{};
        ::CoIncrementMTAUsage(&cookie);  // kept: the process stays in the apartment
        hr = ::RoGetActivationFactory(name, __uuidof(Interface),
                                      reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    }
    // A success code with no interface pointer is reported as E_NOINTERFACE, so callers can rely
    // on a non-null factory whenever the result succeeds.
    return SUCCEEDED(hr) && !factory ? E_NOINTERFACE : hr;
}

// The factories, kept for the life of the process once obtained.
template <typename Interface>
class KeptFactory {
  public:
    explicit KeptFactory(const wchar_t* runtime_class) : runtime_class_(runtime_class) {}

    // Returns the cached factory, creating it on the first call. A failure is not cached, so a
    // later call asks the runtime again. The mutex makes concurrent first calls create the factory
    // once.
    HRESULT get(ComPtr<Interface>& factory) {
        std::lock_guard lock(mutex_);
        if (!kept_) {
            const HRESULT hr = activation_factory(runtime_class_, kept_);
            if (FAILED(hr)) {
                return hr;
            }
        }
        factory = kept_;
        return S_OK;
    }

  private:
    const wchar_t* runtime_class_;
    std::mutex mutex_;
    ComPtr<Interface> kept_;
};

// Function-local statics are initialized once, on first use, and are safe against concurrent first
// calls. Each factory therefore has exactly one holder for the process.
KeptFactory<abi::IGraphicsCaptureSessionStatics>& session_statics() {
    static KeptFactory<abi::IGraphicsCaptureSessionStatics> kept(abi::capture_session_class);
    return kept;
}

KeptFactory<abi::IGraphicsCaptureItemInterop>& item_factory() {
    static KeptFactory<abi::IGraphicsCaptureItemInterop> kept(abi::capture_item_class);
    return kept;
}

KeptFactory<abi::IDirect3D11CaptureFramePoolStatics2>& pool_statics() {
    static KeptFactory<abi::IDirect3D11CaptureFramePoolStatics2> kept(abi::frame_pool_class);
    return kept;
}

// Treats a success code with a null item as a failure too. The message then carries S_OK because
// there is no failing code to show.
Result<void> item_result(HRESULT hr, const ComPtr<abi::IGraphicsCaptureItem>& item,
                         std::string_view context) {
    if (FAILED(hr) || !item) {
        return fail(win::hresult_text(context, FAILED(hr) ? hr : S_OK));
    }
    return {};
}

// Leaves the system's default interval when min_update_interval gives nothing. Otherwise the value
// goes unconverted into a TimeSpan, whose duration is counted in 100-nanosecond ticks. A system
// without IGraphicsCaptureSession5 only produces a log line, not an error.
void set_update_interval(abi::IGraphicsCaptureSession* session, std::uint32_t fps,
                         std::optional<std::uint32_t> refresh_hz) {
    const config::CaptureRate rate = capture_tuning().capture_rate;
    const std::optional<std::uint64_t> interval = min_update_interval(rate, fps, refresh_hz);
    if (!interval) {
        NURVO_LOG_INFO(win_video_log_target, "{}", default_interval_line());
        return;
    }
    ComPtr<abi::IGraphicsCaptureSession5> session5;
    HRESULT hr = session->QueryInterface(__uuidof(abi::IGraphicsCaptureSession5),
                                         reinterpret_cast<void**>(session5.GetAddressOf()));
    if (SUCCEEDED(hr)) {
        hr = session5->put_MinUpdateInterval(abi::TimeSpan{static_cast<std::int64_t>(*interval)});
    }
    if (FAILED(hr)) {
        NURVO_LOG_INFO(win_video_log_target, "{}",
                       interval_unavailable_line(win::hresult_text("MinUpdateInterval", hr)));
        return;
    }
    NURVO_LOG_INFO(win_video_log_target, "{}", interval_set_line(*interval, rate, refresh_hz));
}

}  // namespace

// Reports false both when the session factory cannot be obtained and when IsSupported itself
// fails.
bool WgcItemSteps::supported() {
    ComPtr<abi::IGraphicsCaptureSessionStatics> statics;
    if (FAILED(session_statics().get(statics))) {
        return false;
    }
    boolean supported = 0;
    return SUCCEEDED(statics->IsSupported(&supported)) && supported != 0;
}

Result<void> WgcItemSteps::open_factory() {
    const HRESULT hr = item_factory().get(factory_);
    if (FAILED(hr)) {
        return fail(win::hresult_text("GraphicsCaptureItem factory", hr));
    }
    return {};
}

// Requires a successful open_factory. ReleaseAndGetAddressOf drops any item left by an earlier
// step before the new one is requested.
Result<void> WgcItemSteps::item_for_window() {
    const HRESULT hr =
        factory_->CreateForWindow(window_, __uuidof(abi::IGraphicsCaptureItem),
                                  reinterpret_cast<void**>(item_.ReleaseAndGetAddressOf()));
    return item_result(hr, item_, "CreateForWindow");
}

Result<void> WgcItemSteps::item_for_monitor() {
    const HRESULT hr =
        factory_->CreateForMonitor(monitor_, __uuidof(abi::IGraphicsCaptureItem),
                                   reinterpret_cast<void**>(item_.ReleaseAndGetAddressOf()));
    return item_result(hr, item_, "CreateForMonitor");
}

// The initializer list fixes the order: the session, then the pool. A null member or an object
// without IClosable is skipped, so this works on a partly built WgcSession.
void WgcSession::close() noexcept {
    for (IUnknown* object :
         {static_cast<IUnknown*>(session.Get()), static_cast<IUnknown*>(pool.Get())}) {
        ComPtr<abi::IClosable> closable;
        if (object != nullptr &&
            SUCCEEDED(object->QueryInterface(__uuidof(abi::IClosable),
                                             reinterpret_cast<void**>(closable.GetAddressOf())))) {
            closable->Close();
        }
    }
}

Result<WgcSession> start_wgc(WgcStart start) {
    // The device as the Windows Runtime sees it.
    ComPtr<IDXGIDevice> dxgi_device;
    HRESULT hr = start.device->QueryInterface(__uuidof(IDXGIDevice),
                                              reinterpret_cast<void**>(dxgi_device.GetAddressOf()));
    if (FAILED(hr)) {
        return fail(win::hresult_text("IDXGIDevice", hr));
    }
    ComPtr<IInspectable> inspectable;
    // A success with no inspectable leaves the device empty, and that case is caught by the null
    // check below.
    hr = win::create_direct3d11_device_from_dxgi_device(dxgi_device.Get(), &inspectable);
    ComPtr<abi::IDirect3DDevice> device;
    if (SUCCEEDED(hr)) {
        hr = inspectable ? inspectable.As(&device) : S_OK;
    }
    if (FAILED(hr) || !device) {
        return fail(win::hresult_text("IDirect3DDevice", FAILED(hr) ? hr : S_OK));
    }
    // The free-threaded pool.
    ComPtr<abi::IDirect3D11CaptureFramePoolStatics2> statics;
    hr = pool_statics().get(statics);
    WgcSession made;
    // The pool's buffers start at the source size. The width and height are cast to the signed
    // 32-bit fields of SizeInt32.
    const abi::SizeInt32 size{static_cast<std::int32_t>(start.frames.source.width),
                              static_cast<std::int32_t>(start.frames.source.height)};
    if (SUCCEEDED(hr)) {
        hr = statics->CreateFreeThreaded(device.Get(), abi::pixel_format_bgra8, pool_buffers, size,
                                         &made.pool);
    }
    if (FAILED(hr) || !made.pool) {
        return fail(win::hresult_text("frame pool", FAILED(hr) ? hr : S_OK));
    }
    // The session.
    hr = made.pool->CreateCaptureSession(start.item, &made.session);
    if (FAILED(hr) || !made.session) {
        // Only the pool exists at this point, and closing it here keeps it from outliving the
        // failed start.
        made.close();
        return fail(win::hresult_text("capture session", FAILED(hr) ? hr : S_OK));
    }
    // No border, no cursor, where the system has the switches.
    ComPtr<abi::IGraphicsCaptureSession3> session3;
    // Border and cursor switches exist only on newer session interfaces. When the query fails, the
    // default stays and the start continues.
    if (SUCCEEDED(made.session.As(&session3))) {
        session3->put_IsBorderRequired(0);
    }
    ComPtr<abi::IGraphicsCaptureSession2> session2;
    if (SUCCEEDED(made.session.As(&session2))) {
        session2->put_IsCursorCaptureEnabled(0);
    }
    // The minimum update interval.
    set_update_interval(made.session.Get(), start.frames.fps, start.refresh_hz);
    // The handler, owned by the pool once registered.
    ComPtr<abi::IFrameArrivedHandler> handler =
        make_frame_arrived_handler(std::move(start.frames), device, made.pool.Get());
    // The token is not kept, so the handler stays registered until close() closes the pool.
    EventRegistrationToken token{};
    hr = made.pool->add_FrameArrived(handler.Get(), &token);
    // Only this function's reference is dropped here. The pool holds its own reference after a
    // successful add_FrameArrived.
    handler.Reset();
    if (FAILED(hr)) {
        made.close();
        return fail(win::hresult_text("FrameArrived", hr));
    }
    // Capture.
    hr = made.session->StartCapture();
    if (FAILED(hr)) {
        made.close();
        return fail(win::hresult_text("StartCapture", hr));
    }
    return made;
}

}  // namespace nurvo::video
