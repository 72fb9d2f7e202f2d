#pragma once
// The re-encode's decoded source on Linux: libavformat reads the clip (edit lists applied by its
// demuxer), libavcodec decodes the first video and the first audio stream, libswscale scales to
// NV12 at the requested size and libswresample gives 16-bit interleaved PCM at the source's rate
// with at most two channels. All of this runs a few items ahead of the reader in two stages on
// threads of the source's own ("nurvo-decode" with libavcodec's frame threads, "nurvo-convert"
// with libswscale's slice threads), which wait while nothing is read (a paused export).

#include <memory>

#include "export/transcode_seam.h"

namespace nurvo::exporter {

std::unique_ptr<DecodedSource> make_libav_source();

}  // namespace nurvo::exporter
