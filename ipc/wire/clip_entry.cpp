/*
 * Gives ClipEntry its JSON form through one member list, visit, which the toolkit's walkers use
 * both to write and to read, so the written order and the required members agree.
 */
#include "ipc/wire/clip_entry.h"

#include "core/json/members.h"
#include "ipc/wire/payload.h"

namespace nurvo::ipc {

void visit(auto& v, json::Of<ClipEntry> auto& clip) {
    v.name("struct ClipEntry");
    v("path", clip.path, json::required);
    v("file_name", clip.file_name, json::required);
    v("bytes", clip.bytes, json::required);
    v("duration_ms", clip.duration_ms, json::required);
    v("modified", clip.modified, json::required);
    v("width", clip.width, json::required);
    v("height", clip.height, json::required);
}

// Writes the members without braces, for a caller that has already opened the object, such as a
// tagged response.
void write_members(json::Writer& out, const ClipEntry& clip) {
    json::write_members(out, clip);
}

void write_json(json::Writer& out, const ClipEntry& clip) {
    json::write_object(out, clip);
}

Result<void> read(const json::Value& value, json::Form form, ClipEntry& out) {
    return json::read_object(value, form, out);
}

Result<void> read_payload(const json::Tagged& message, std::string_view expectation,
                          ClipEntry& clip) {
    return read_visited_payload(message, clip, expectation);
}

}  // namespace nurvo::ipc
