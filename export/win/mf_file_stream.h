#pragma once
// Media Foundation reading a clip through a file opened already: a read-only IStream over
// positional reads of that file, wrapped as a byte stream, so the source reader never opens the
// clip's path again and a rename or removal of the name while it reads changes nothing.

#include <windows.h>

#include <mfidl.h>
#include <wrl/client.h>

#include "core/os/readable_file.h"
#include "core/support/result.h"
#include "export/transcode_seam.h"

namespace nurvo::exporter {

// The byte stream over `clip.file`, which must outlive it; its name is the clip's file name and
// its content type MPEG-4, which is how the source resolver knows the container.
Result<Microsoft::WRL::ComPtr<IMFByteStream>> mf_clip_stream(const SourceClip& clip);

}  // namespace nurvo::exporter
