#pragma once
// The NV12 conversion of the Linux stand-in: libswscale scales each BGR0 picture into the
// letterbox rectangle of the output frame (bilinear), from full-range RGB to BT.709 at limited
// range. The bands around the picture are black.

#include <memory>

#include "media/video/geometry.h"
#include "media/video/nv12_conversion.h"

namespace nurvo::media {

// The letterbox rectangle with its left, top, width and height rounded down to even numbers,
// since one NV12 chroma sample covers 2×2 pixels.
video::Rect even_letterbox(video::Size source, video::Size output);

std::unique_ptr<video::Nv12Backend> make_swscale_nv12_backend(video::Size output);

}  // namespace nurvo::media
