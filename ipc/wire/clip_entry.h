#pragma once
// A saved clip or session file as the service reports it, and its JSON form: a complete object
// in "clips" lists and the "recording" response, its members inline in the "clip" response.
// Every member is required on reading.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/record.h"
#include "core/json/writer.h"

namespace nurvo::ipc {

struct ClipEntry {
    std::string path;       // full path of the MP4 file
    std::string file_name;  // the path's last component; empty when it has none
    std::uint64_t bytes = 0;
    std::uint64_t duration_ms = 0;  // 0 when the video track can't be read
    std::int64_t modified = 0;      // last write, whole seconds since 1970 UTC; 0 when unknown
    std::uint32_t width = 0;        // pixels; 0 when not read
    std::uint32_t height = 0;

    bool operator==(const ClipEntry&) const = default;
};

// The 7 members into an object the caller has opened.
void write_members(json::Writer& out, const ClipEntry& clip);
// A complete object.
void write_json(json::Writer& out, const ClipEntry& clip);

// Found by the record reader for clips, optional clips and lists of them.
Result<void> read(const json::Value& value, json::Form form, ClipEntry& out);
// The members as the payload of a tagged message (see payload.h).
Result<void> read_payload(const json::Tagged& message, std::string_view expectation,
                          ClipEntry& clip);

}  // namespace nurvo::ipc
