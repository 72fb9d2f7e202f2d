#pragma once
// The JSON forms of the listing. Writing: keys in member order, every member always written,
// absent texts as null, fps as the shortest text of its 32-bit value (null when not finite).
// Reading (the pipe's client): each record from an object by member name, in any order, or from
// an array of its values in member order; unknown members skipped, a repeated one refused, the
// first missing required one named. Absent game, recorded, thumb and error read as none, absent
// markers as an empty list.

#include <string>

#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/library/listing.h"

namespace nurvo::library {

void write_json(json::Writer& writer, const ScanEntry& entry);
void write_json(json::Writer& writer, const FolderScan& scan);  // {"report": ..., "entries": [...]}
void write_json(json::Writer& writer, const ScanReport& report);
void write_json(json::Writer& writer, const LibraryClip& clip);
void write_json(json::Writer& writer, const Listing& listing);

std::string to_json(const Listing& listing);

// Found by the record reader for these records and lists of them.
Result<void> read(const json::Value& value, json::Form form, ScanReport& out);
Result<void> read(const json::Value& value, json::Form form, LibraryClip& out);
Result<void> read(const json::Value& value, json::Form form, Listing& out);

}  // namespace nurvo::library
