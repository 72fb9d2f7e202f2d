#pragma once
// The re-encode's sink on Linux: NV12 frames into the libx264 binding of the H.264 encoder seam
// (Main profile, constant bitrate), PCM into the libavcodec binding of the AAC encoder seam, the
// encoded packets (Annex-B rewritten as the encode loop does) into a recording writer that
// writes at exactly the output path, the file opened with the given opener.

#include <memory>

#include "export/output_opener.h"
#include "export/transcode_seam.h"

namespace nurvo::exporter {

std::unique_ptr<EncodingSink> make_libav_sink(OutputOpener open_output = create_output);

}  // namespace nurvo::exporter
