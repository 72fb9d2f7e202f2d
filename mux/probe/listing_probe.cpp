/*
 * Adapts probe_clip to one scanned folder entry by joining the folder with the entry's UTF-8 name.
 * It tags the result for caching, or for this listing only, by the probe outcome.
 */
#include "mux/probe/listing_probe.h"

#include "core/os/file.h"
#include "mux/probe/clip_probe.h"

namespace nurvo::library {

ProbedClip probe_scanned(const std::filesystem::path& folder, const ScanEntry& entry) {
    ClipProbe probe = probe_clip(folder / os::path_from_utf8(entry.name), entry.name, entry.bytes,
                                 entry.modified_ms);
    const Retention retention = probe.cacheable() ? Retention::cache : Retention::this_listing;
    return ProbedClip{entry.name, std::move(probe.entry), retention};
}

}  // namespace nurvo::library
