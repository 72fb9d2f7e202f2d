/*
 * Declares, by hand and in the system's binary layout, the Windows Runtime interfaces and
 * structures that screen capture calls through, and binds each interface to its identifier. The
 * capture code finds activation factories by the class names given here, makes an item for a
 * window or monitor, builds a frame pool on a Direct3D device and a session from the pool and
 * item, then starts the session. Frames come out of the pool as WinRT surfaces, and
 * IDirect3DDxgiInterfaceAccess turns a surface back into a classic Direct3D interface.
 */
#pragma once
// Our own declarations of the Windows Runtime interfaces that screen capture needs
// (Windows.Graphics.Capture and the Direct3D 11 interop), in the binary layout of the system:
// each interface's identifier and its methods in vtable order, as the Windows metadata gives
// them. The toolchain carries no projection of these namespaces, and its windows.foundation.h
// does not compile with this compiler, so nothing here includes it.

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <eventtoken.h>
#include <inspectable.h>

#include <cstdint>

// The interfaces have no virtual destructor, as every COM interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace nurvo::win::abi {

// Passed by value to the pool's Recreate and CreateFreeThreaded, and read back from an item or a
// frame.
struct SizeInt32 {
    std::int32_t width;
    std::int32_t height;
};

struct TimeSpan {
    // For example, one millisecond is 10,000 units, so a 16 ms interval is a duration of 160,000.
    std::int64_t duration;  // 100-nanosecond units
};

// Windows.Graphics.DirectX.DirectXPixelFormat (a 32-bit enumeration); 87 is B8G8R8A8UIntNormalized.
using DirectXPixelFormat = std::int32_t;
inline constexpr DirectXPixelFormat pixel_format_bgra8 = 87;

// Windows.Foundation.IClosable
struct IClosable : public IInspectable {
    // Only the method IClosable adds; it sits in the vtable after the three of IUnknown and the
    // three of IInspectable.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice
struct IDirect3DDevice : public IInspectable {
    // The WinRT device wraps a classic Direct3D device, which IDirect3DDxgiInterfaceAccess can
    // return.
    virtual HRESULT STDMETHODCALLTYPE Trim() = 0;
};

// Windows.Graphics.DirectX.Direct3D11.Direct3DSurfaceDescription
struct Direct3DSurfaceDescription {
    // Five 32-bit fields in the system's order, so the whole struct is filled by get_Description.
    std::int32_t width;
    std::int32_t height;
    DirectXPixelFormat format;
    std::int32_t multisample_count;
    std::int32_t multisample_quality;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DSurface
struct IDirect3DSurface : public IInspectable {
    // Writes into a struct the caller owns.
    virtual HRESULT STDMETHODCALLTYPE get_Description(Direct3DSurfaceDescription* value) = 0;
};

// The classic COM interface behind a Direct3D object of the Windows Runtime.
struct IDirect3DDxgiInterfaceAccess : public IUnknown {
    // Returns, through `object`, the classic interface named by `iid` from a WinRT device or
    // surface, with a reference the caller must release.
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureItem
struct IGraphicsCaptureItem : public IInspectable {
    // An HSTRING received here is the caller's to free with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;
    // The handler is typed only as IUnknown here; the token it yields is what remove_Closed takes.
    virtual HRESULT STDMETHODCALLTYPE add_Closed(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;
};

// The item factory's classic COM side: items for a window or a monitor.
struct IGraphicsCaptureItemInterop : public IUnknown {
    // `iid` names the interface wanted on the new item, and `result` receives it with a reference
    // the caller owns.
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID iid,
                                                       void** result) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession
struct IGraphicsCaptureSession : public IInspectable {
    // Frames start reaching the pool the session was created from only after this call.
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession2
struct IGraphicsCaptureSession2 : public IInspectable {
    // `boolean` is the one-byte WinRT Boolean, not the four-byte BOOL.
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession3
struct IGraphicsCaptureSession3 : public IInspectable {
    // Reached, as Session2 and Session5 are, by QueryInterface on the session; where the system
    // lacks the interface, that query fails.
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSession5
struct IGraphicsCaptureSession5 : public IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_MinUpdateInterval(TimeSpan* value) = 0;
    // Takes the TimeSpan above, in 100-nanosecond units.
    virtual HRESULT STDMETHODCALLTYPE put_MinUpdateInterval(TimeSpan value) = 0;
};

// Windows.Graphics.Capture.IGraphicsCaptureSessionStatics
struct IGraphicsCaptureSessionStatics : public IInspectable {
    // Called on the session class's statics, found through its activation factory.
    virtual HRESULT STDMETHODCALLTYPE IsSupported(boolean* result) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFrame
struct IDirect3D11CaptureFrame : public IInspectable {
    // The surface is a WinRT object; its texture is reached through IDirect3DDxgiInterfaceAccess.
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) = 0;
    // The frame's time on the system's performance counter clock, as a TimeSpan.
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;
    // After the target is resized, this can differ from the size the pool was made with.
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;
};

// Declared ahead because the handler's Invoke and the pool's add_FrameArrived each name the other
// type.
struct IDirect3D11CaptureFramePool;

// Windows.Foundation.TypedEventHandler<Direct3D11CaptureFramePool, IInspectable>, the pool's
// FrameArrived handler; its identifier is the parameterised one of that instance.
struct IFrameArrivedHandler : public IUnknown {
    // `sender` is the pool that has a frame; the identifier bound below is that of the
    // parameterised handler type.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IDirect3D11CaptureFramePool* sender,
                                             IInspectable* args) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFramePool
struct IDirect3D11CaptureFramePool : public IInspectable {
    // Rebuilds the pool's buffers, for example for a new content size, on the given device.
    virtual HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device,
                                               DirectXPixelFormat pixel_format,
                                               std::int32_t number_of_buffers, SizeInt32 size) = 0;
    // The frame comes back with a reference the caller owns.
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;
    // The token written here is the only way to take the handler off again with
    // remove_FrameArrived.
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IFrameArrivedHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;
    // Pairs the pool with an item; the session still has to be started.
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** value) = 0;
};

// Windows.Graphics.Capture.IDirect3D11CaptureFramePoolStatics2
struct IDirect3D11CaptureFramePoolStatics2 : public IInspectable {
    // A free-threaded pool raises FrameArrived on a system worker thread, with no dispatcher queue
    // needed.
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IDirect3DDevice* device,
                                                         DirectXPixelFormat pixel_format,
                                                         std::int32_t number_of_buffers,
                                                         SizeInt32 size,
                                                         IDirect3D11CaptureFramePool** result) = 0;
};

// Runtime class names, by which the system's activation factories for these classes are found.
inline constexpr const wchar_t* capture_session_class =
    L"Windows.Graphics.Capture.GraphicsCaptureSession";
inline constexpr const wchar_t* capture_item_class =
    L"Windows.Graphics.Capture.GraphicsCaptureItem";
inline constexpr const wchar_t* frame_pool_class =
    L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";

// The signature of the FrameArrived handler's type, from which its identifier is computed.
inline constexpr const char* frame_arrived_handler_signature =
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
    "rc(Windows.Graphics.Capture.Direct3D11CaptureFramePool;"
    "{24eb6d22-1975-422e-82e7-780dbd8ddf24});cinterface(IInspectable))";

}  // namespace nurvo::win::abi

#pragma GCC diagnostic pop

// Each declaration ties an interface to its identifier, so that __uuidof on the type yields it for
// QueryInterface and the creation calls above.
__CRT_UUID_DECL(nurvo::win::abi::IClosable, 0x30d5a829, 0x7fa4, 0x4026, 0x83, 0xbb, 0xd7, 0x5b,
                0xae, 0x4e, 0xa9, 0x9e)
__CRT_UUID_DECL(nurvo::win::abi::IDirect3DDevice, 0xa37624ab, 0x8d5f, 0x4650, 0x9d, 0x3e, 0x9e,
                0xae, 0x3d, 0x9b, 0xc6, 0x70)
__CRT_UUID_DECL(nurvo::win::abi::IDirect3DSurface, 0x0bf4a146, 0x13c1, 0x4694, 0xbe, 0xe3, 0x7a,
                0xbf, 0x15, 0xea, 0xf5, 0x86)
__CRT_UUID_DECL(nurvo::win::abi::IDirect3DDxgiInterfaceAccess, 0xa9b3d012, 0x3df2, 0x4ee3, 0xb8,
                0xd1, 0x86, 0x95, 0xf4, 0x57, 0xd3, 0xc1)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureItem, 0x79c3f95b, 0x31f7, 0x4ec2, 0xa4, 0x64, 0x63,
                0x2e, 0xf5, 0xd3, 0x07, 0x60)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureItemInterop, 0x3628e81b, 0x3cac, 0x4c60, 0xb7,
                0xf4, 0x23, 0xce, 0x0e, 0x0c, 0x33, 0x56)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureSession, 0x814e42a9, 0xf70f, 0x4ad7, 0x93, 0x9b,
                0xfd, 0xdc, 0xc6, 0xeb, 0x88, 0x0d)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureSession2, 0x2c39ae40, 0x7d2e, 0x5044, 0x80, 0x4e,
                0x8b, 0x67, 0x99, 0xd4, 0xcf, 0x9e)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureSession3, 0xf2cdd966, 0x22ae, 0x5ea1, 0x95, 0x96,
                0x3a, 0x28, 0x93, 0x44, 0xc3, 0xbe)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureSession5, 0x67c0ea62, 0x1f85, 0x5061, 0x92, 0x5a,
                0x23, 0x9b, 0xe0, 0xac, 0x09, 0xcb)
__CRT_UUID_DECL(nurvo::win::abi::IGraphicsCaptureSessionStatics, 0x2224a540, 0x5974, 0x49aa, 0xb2,
                0x32, 0x08, 0x82, 0x53, 0x6f, 0x4c, 0xb5)
__CRT_UUID_DECL(nurvo::win::abi::IDirect3D11CaptureFrame, 0xfa50c623, 0x38da, 0x4b32, 0xac, 0xf3,
                0xfa, 0x97, 0x34, 0xad, 0x80, 0x0e)
__CRT_UUID_DECL(nurvo::win::abi::IFrameArrivedHandler, 0x51a947f7, 0x79cf, 0x5a3e, 0xa3, 0xa5, 0x12,
                0x89, 0xcf, 0xa6, 0xdf, 0xe8)
__CRT_UUID_DECL(nurvo::win::abi::IDirect3D11CaptureFramePool, 0x24eb6d22, 0x1975, 0x422e, 0x82,
                0xe7, 0x78, 0x0d, 0xbd, 0x8d, 0xdf, 0x24)
__CRT_UUID_DECL(nurvo::win::abi::IDirect3D11CaptureFramePoolStatics2, 0x589b103f, 0x6bbc, 0x5df5,
                0xa9, 0x91, 0x02, 0xe2, 0x8b, 0x3b, 0x66, 0xd5)
