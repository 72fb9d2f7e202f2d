#pragma once
// The listing of the desktop's top-level windows, over any WindowSystem.

#include "media/desktop/desktop_types.h"
#include "media/desktop/image_path_cache.h"
#include "media/desktop/window_system.h"

namespace nurvo::desktop {

// Titles are cut to this many UTF-16 units.
inline constexpr std::size_t max_title_units = 255;

// Reads the foreground window, then, holding the cache's lock for the rest of the call, lists
// every visible, not minimised, unowned, non-tool, uncloaked window of another process whose
// executable path can be read, top first. Processes are looked up once while they keep a listed
// window (failures included); entries of processes without a listed window are dropped.
WindowSnapshot take_snapshot(WindowSystem& system, ImagePathCache& cache);

// The title as listed: at most 255 units; an unpaired surrogate (such as half a pair cut at
// the end) becomes U+FFFD.
std::string listed_title(std::u16string_view title);

}  // namespace nurvo::desktop
