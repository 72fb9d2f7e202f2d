#pragma once
// The re-encode's sink on Linux: NV12 frames into the libx264 binding of the H.264 encoder seam
// (Main profile, constant bitrate), PCM into the libavcodec binding of the AAC encoder seam, the
// encoded packets (Annex-B rewritten as the encode loop does) into a recording writer that
// writes at exactly the output path.

#include <memory>

#include "export/transcode_seam.h"

namespace nurvo::exporter {

std::unique_ptr<EncodingSink> make_libav_sink();

}  // namespace nurvo::exporter
