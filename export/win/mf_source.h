#pragma once
// The re-encode's decoded source on Windows: a Media Foundation source reader with advanced
// video processing, decoding the first video stream to NV12 at the requested size (or the
// source's when the reader refuses to scale) and the first audio stream to 16-bit PCM.

#include <memory>

#include "export/transcode_seam.h"
#include "export/win/mf_session.h"

namespace nurvo::exporter {

std::unique_ptr<DecodedSource> make_mf_source(std::shared_ptr<MediaFoundationSession> session);

}  // namespace nurvo::exporter
