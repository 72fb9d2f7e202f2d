#pragma once
// Media Foundation for the calling thread: COM in the multithreaded apartment, then MFStartup.
// Shared by the video and audio threads; neither is undone when the thread ends.

#include "core/support/result.h"

namespace nurvo::media {

// The error text names "MFStartup" (or COM's initialisation) with the system's words.
Result<void> mf_startup();

}  // namespace nurvo::media
