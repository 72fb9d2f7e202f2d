/*
 * Implements the COM handler that a Windows Graphics Capture frame pool calls when a frame
 * arrives. Each call takes the next frame from the pool, wraps it as a WgcFrame and passes it to
 * the FrameArrivalHandler engine. The engine can call back into recreate to resize the pool. On
 * failure, the failing call's HRESULT reaches Invoke's result through the frame: image records it
 * itself, and recreate finds the frame through the thread-local current_ set around the engine
 * call.
 */
#include "media/win/video/frame_arrived_handler.h"

#include <objidl.h>

#include <atomic>
#include <memory>

#include "media/win/video/com_adopt.h"
#include "media/win/video/com_object.h"
#include "media/win/video/d3d11_nv12.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;
namespace abi = win::abi;

constexpr std::int32_t pool_buffers = 3;

// One offered frame as the engine sees it.
class WgcFrame final : public ArrivingFrame {
  public:
    explicit WgcFrame(ComPtr<abi::IDirect3D11CaptureFrame> frame) : frame_(std::move(frame)) {}

    // SystemRelativeTime is in 100 ns units; it reads as zero if it cannot be fetched.
    std::int64_t time_100ns() const override {
        abi::TimeSpan time{};
        return SUCCEEDED(frame_->get_SystemRelativeTime(&time)) ? time.duration : 0;
    }

    Size content_size() const override {
        abi::SizeInt32 size{};
        if (FAILED(frame_->get_ContentSize(&size))) {
            return Size{};
        }
        return Size{static_cast<std::uint32_t>(size.width),
                    static_cast<std::uint32_t>(size.height)};
    }

    Result<const SourceImage*> image() override {
        ComPtr<abi::IDirect3DSurface> surface;
        HRESULT hr = frame_->get_Surface(&surface);
        ComPtr<abi::IDirect3DDxgiInterfaceAccess> access;
        if (SUCCEEDED(hr)) {
            // A success with no surface counts as E_POINTER.
            hr = surface ? surface.As(&access) : E_POINTER;
        }
        if (SUCCEEDED(hr)) {
            // texture_ holds the texture for the frame's lifetime, which is how long the lent
            // image stays valid.
            hr = access->GetInterface(__uuidof(ID3D11Texture2D),
                                      reinterpret_cast<void**>(texture_.ReleaseAndGetAddressOf()));
        }
        if (FAILED(hr)) {
            failure_ = hr;
            return fail("frame surface");
        }
        image_ = D3d11SourceImage(texture_.Get());
        return &image_;
    }

    // The call that stopped the handling of this frame, for the event source.
    HRESULT failure() const noexcept { return failure_; }
    void set_failure(HRESULT hr) noexcept { failure_ = hr; }

  private:
    ComPtr<abi::IDirect3D11CaptureFrame> frame_;
    ComPtr<ID3D11Texture2D> texture_;
    D3d11SourceImage image_{nullptr};
    // This stays E_FAIL until a call records its own code, so a failed handling never reports
    // success.
    HRESULT failure_ = E_FAIL;
};

// COM objects are freed by their last Release, never through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class FrameArrivedHandler final
    : public win::CountedComObject<FrameArrivedHandler, abi::IFrameArrivedHandler, IAgileObject> {
  public:
    FrameArrivedHandler(FrameArrivalSetup setup, ComPtr<abi::IDirect3DDevice> device,
                        abi::IDirect3D11CaptureFramePool* pool)
        : device_(std::move(device)), pool_(pool) {
        // The callback is set before the engine is built, so the engine receives it; it captures
        // this, and this object owns the engine.
        setup.recreate = [this](Size content) { return recreate(content); };
        engine_ = std::make_unique<FrameArrivalHandler>(std::move(setup));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IUnknown is answered with the IFrameArrivedHandler pointer, so every IUnknown query
        // gives the same address.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(abi::IFrameArrivedHandler)) {
            *object = static_cast<abi::IFrameArrivedHandler*>(this);
        } else if (iid == __uuidof(IAgileObject)) {
            *object = static_cast<IAgileObject*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // A successful query gives the caller a reference of its own.
        AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Invoke(abi::IDirect3D11CaptureFramePool* sender,
                                     IInspectable*) override {
        if (!engine_ || sender == nullptr) {
            return S_OK;
        }
        ComPtr<abi::IDirect3D11CaptureFrame> frame;
        const HRESULT hr = sender->TryGetNextFrame(&frame);
        if (FAILED(hr)) {
            return hr;
        }
        if (!frame) {
            return S_OK;
        }
        WgcFrame arriving(std::move(frame));
        // current_ points at a stack object and is cleared as soon as the engine returns.
        current_ = &arriving;
        const Result<void> handled = engine_->on_frame(arriving);
        current_ = nullptr;
        return handled ? S_OK : arriving.failure();
    }

  private:
    friend CountedComObject;  // its last Release deletes it
    ~FrameArrivedHandler() = default;

    Result<void> recreate(Size content) {
        const abi::SizeInt32 size{static_cast<std::int32_t>(content.width),
                                  static_cast<std::int32_t>(content.height)};
        // Recreates the pool at the new content size, in BGRA on the same device, with
        // pool_buffers frames.
        const HRESULT hr =
            pool_->Recreate(device_.Get(), abi::pixel_format_bgra8, pool_buffers, size);
        if (FAILED(hr)) {
            if (current_ != nullptr) {
                current_->set_failure(hr);
            }
            return fail("Recreate");
        }
        return {};
    }

    ComPtr<abi::IDirect3DDevice> device_;
    // This is not a counted reference, so the handler does not keep the pool alive.
    abi::IDirect3D11CaptureFramePool* pool_;
    std::unique_ptr<FrameArrivalHandler> engine_;
    static thread_local WgcFrame* current_;
};
#pragma GCC diagnostic pop

thread_local WgcFrame* FrameArrivedHandler::current_ = nullptr;

}  // namespace

ComPtr<abi::IFrameArrivedHandler> make_frame_arrived_handler(
    FrameArrivalSetup setup, ComPtr<abi::IDirect3DDevice> device,
    abi::IDirect3D11CaptureFramePool* pool) {
    // The object starts with one reference; adopt takes it over without adding one, so the last
    // Release frees it.
    return win::adopt<abi::IFrameArrivedHandler>(
        new FrameArrivedHandler(std::move(setup), std::move(device), pool));
}

}  // namespace nurvo::video
