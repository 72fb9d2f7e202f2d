#pragma once
// The clip probe in the shape the library listing takes: one scanned file of a folder.

#include <filesystem>

#include "core/library/listing.h"

namespace nurvo::library {

// Probes `folder`/`entry.name`; a failure of the moment is kept for this listing only.
ProbedClip probe_scanned(const std::filesystem::path& folder, const ScanEntry& entry);

}  // namespace nurvo::library
