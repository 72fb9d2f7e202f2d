#pragma once
// The compact JSON forms of the listing: keys in member order, absent texts as null, fps as the
// shortest text of its 32-bit value.

#include <string>

#include "core/json/writer.h"
#include "core/library/listing.h"

namespace nurvo::library {

void write_json(json::Writer& writer, const ScanEntry& entry);
void write_json(json::Writer& writer, const FolderScan& scan);  // {"report": ..., "entries": [...]}
void write_json(json::Writer& writer, const ScanReport& report);
void write_json(json::Writer& writer, const LibraryClip& clip);
void write_json(json::Writer& writer, const Listing& listing);

std::string to_json(const Listing& listing);

}  // namespace nurvo::library
