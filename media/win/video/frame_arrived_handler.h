#pragma once
// The frame pool's FrameArrived handler: a free-threaded (agile) COM object that takes each
// offered frame and hands it to the engines' frame-arrival handler. It owns the frame sender
// through that handler, so its last release closes the frame channel.

#include <windows.h>
#include <wrl/client.h>

#include "media/video/frame_arrival_handler.h"
#include "media/win/video/winrt_capture_abi.h"

namespace nurvo::video {

// A new handler with one reference, owned by the caller. `pool` is not referenced: the pool
// holds the handler while it is registered, so the pool outlives every call.
Microsoft::WRL::ComPtr<win::abi::IFrameArrivedHandler> make_frame_arrived_handler(
    FrameArrivalSetup setup, Microsoft::WRL::ComPtr<win::abi::IDirect3DDevice> device,
    win::abi::IDirect3D11CaptureFramePool* pool);

}  // namespace nurvo::video
