// Compile-only: every declaration of the Windows Runtime capture header is used once, so a
// mistyped method or identifier fails the build. Nothing here runs.

#include "media/win/video/winrt_capture_abi.h"

namespace nurvo::win::abi {

// Declared ahead of the definition, so the externally linked definition below is not its own first
// declaration.
HRESULT use_every_declaration(IGraphicsCaptureSessionStatics* statics,
                              IGraphicsCaptureItemInterop* interop,
                              IDirect3D11CaptureFramePoolStatics2* pool_statics,
                              IDirect3DDevice* device, IFrameArrivedHandler* handler);

// Every result is discarded. Only the names, argument types and argument counts have to match the
// header for this to build.
HRESULT use_every_declaration(IGraphicsCaptureSessionStatics* statics,
                              IGraphicsCaptureItemInterop* interop,
                              IDirect3D11CaptureFramePoolStatics2* pool_statics,
                              IDirect3DDevice* device, IFrameArrivedHandler* handler) {
    // The one boolean is passed to every boolean out parameter and every boolean setter below.
    boolean flag = 0;
    statics->IsSupported(&flag);
    IGraphicsCaptureItem* item = nullptr;
    // Both item factory methods write into the same pointer, which is then used for the item
    // accessors and for CreateCaptureSession.
    interop->CreateForWindow(nullptr, __uuidof(IGraphicsCaptureItem),
                             reinterpret_cast<void**>(&item));
    interop->CreateForMonitor(nullptr, __uuidof(IGraphicsCaptureItem),
                              reinterpret_cast<void**>(&item));
    SizeInt32 size{};
    HSTRING name = nullptr;
    // The one token is shared by the Closed and the FrameArrived add/remove pairs.
    EventRegistrationToken token{};
    item->get_DisplayName(&name);
    item->get_Size(&size);
    item->add_Closed(nullptr, &token);
    item->remove_Closed(token);
    device->Trim();

    IDirect3D11CaptureFramePool* pool = nullptr;
    pool_statics->CreateFreeThreaded(device, pixel_format_bgra8, 3, size, &pool);
    pool->Recreate(device, pixel_format_bgra8, 3, size);
    pool->add_FrameArrived(handler, &token);
    pool->remove_FrameArrived(token);
    IInspectable* queue = nullptr;
    pool->get_DispatcherQueue(&queue);
    // Invoke is checked with the pool as sender and a null inspectable argument.
    handler->Invoke(pool, nullptr);

    IGraphicsCaptureSession* session = nullptr;
    pool->CreateCaptureSession(item, &session);
    session->StartCapture();
    IGraphicsCaptureSession2* session2 = nullptr;
    // Each newer session interface is reached through QueryInterface with its own __uuidof, so
    // every interface's declared uuid is used as well.
    session->QueryInterface(__uuidof(IGraphicsCaptureSession2),
                            reinterpret_cast<void**>(&session2));
    session2->get_IsCursorCaptureEnabled(&flag);
    session2->put_IsCursorCaptureEnabled(flag);
    IGraphicsCaptureSession3* session3 = nullptr;
    session->QueryInterface(__uuidof(IGraphicsCaptureSession3),
                            reinterpret_cast<void**>(&session3));
    session3->get_IsBorderRequired(&flag);
    session3->put_IsBorderRequired(flag);
    IGraphicsCaptureSession5* session5 = nullptr;
    session->QueryInterface(__uuidof(IGraphicsCaptureSession5),
                            reinterpret_cast<void**>(&session5));
    // The same TimeSpan is reused later for the frame's SystemRelativeTime.
    TimeSpan interval{};
    session5->get_MinUpdateInterval(&interval);
    session5->put_MinUpdateInterval(interval);

    IDirect3D11CaptureFrame* frame = nullptr;
    pool->TryGetNextFrame(&frame);
    IDirect3DSurface* surface = nullptr;
    frame->get_Surface(&surface);
    frame->get_SystemRelativeTime(&interval);
    frame->get_ContentSize(&size);
    Direct3DSurfaceDescription description{};
    surface->get_Description(&description);
    IDirect3DDxgiInterfaceAccess* access = nullptr;
    surface->QueryInterface(__uuidof(IDirect3DDxgiInterfaceAccess),
                            reinterpret_cast<void**>(&access));
    ID3D11Texture2D* texture = nullptr;
    access->GetInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));

    IClosable* closable = nullptr;
    pool->QueryInterface(__uuidof(IClosable), reinterpret_cast<void**>(&closable));
    // The array and the sizeof expressions reference the three runtime class names and the handler
    // signature, so those constants are used too. The sum ties them into the return value.
    const wchar_t* classes[] = {capture_session_class, capture_item_class, frame_pool_class};
    return closable->Close() +
           static_cast<HRESULT>(sizeof(classes) + sizeof(frame_arrived_handler_signature));
}

}  // namespace nurvo::win::abi
