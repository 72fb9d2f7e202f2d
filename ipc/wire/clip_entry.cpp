#include "ipc/wire/clip_entry.h"

namespace nurvo::ipc {

namespace {

constexpr auto required = json::Absence::required;

}  // namespace

void write_members(json::Writer& out, const ClipEntry& clip) {
    out.key("path");
    out.string(clip.path);
    out.key("file_name");
    out.string(clip.file_name);
    out.key("bytes");
    out.unsigned_integer(clip.bytes);
    out.key("duration_ms");
    out.unsigned_integer(clip.duration_ms);
    out.key("modified");
    out.integer(clip.modified);
    out.key("width");
    out.unsigned_integer(clip.width);
    out.key("height");
    out.unsigned_integer(clip.height);
}

void write_json(json::Writer& out, const ClipEntry& clip) {
    out.begin_object();
    write_members(out, clip);
    out.end_object();
}

std::vector<json::Field> clip_entry_fields(ClipEntry& clip) {
    return {
        {"path", clip.path, required},         {"file_name", clip.file_name, required},
        {"bytes", clip.bytes, required},       {"duration_ms", clip.duration_ms, required},
        {"modified", clip.modified, required}, {"width", clip.width, required},
        {"height", clip.height, required},
    };
}

Result<void> read(const json::Value& value, json::Form form, ClipEntry& out) {
    ClipEntry clip;
    const auto fields = clip_entry_fields(clip);
    if (auto result = json::read_record(value, form, "struct ClipEntry", fields); !result) {
        return result;
    }
    out = std::move(clip);
    return {};
}

}  // namespace nurvo::ipc
