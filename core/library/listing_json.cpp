#include "core/library/listing_json.h"

#include "core/library/state_json.h"

namespace nurvo::library {
namespace {

using json::Field;
using json::Form;
using json::Value;

constexpr auto required = json::Absence::required;

void write_texts(json::Writer& writer, const std::vector<std::string>& texts) {
    writer.begin_array();
    for (const std::string& text : texts) {
        writer.string(text);
    }
    writer.end_array();
}

void write_report_members(json::Writer& writer, const ScanReport& report) {
    writer.key("dir");
    writer.string(report.dir);
    writer.key("exists");
    writer.boolean(report.exists);
    writer.key("error");
    write_optional_text(writer, report.error);
    writer.key("entries");
    writer.unsigned_integer(report.entries);
    writer.key("mp4");
    writer.unsigned_integer(report.mp4);
    writer.key("listed");
    writer.unsigned_integer(report.listed);
    writer.key("other_videos");
    writer.unsigned_integer(report.other_videos);
    writer.key("other_video_names");
    write_texts(writer, report.other_video_names);
    writer.key("unreadable");
    writer.unsigned_integer(report.unreadable);
    writer.key("unreadable_names");
    write_texts(writer, report.unreadable_names);
    writer.key("errors");
    write_texts(writer, report.errors);
    writer.key("probed");
    writer.unsigned_integer(report.probed);
    writer.key("truncated");
    writer.boolean(report.truncated);
    writer.key("took_ms");
    writer.unsigned_integer(report.took_ms);
}

}  // namespace

void write_json(json::Writer& writer, const ScanEntry& entry) {
    writer.begin_object();
    writer.key("name");
    writer.string(entry.name);
    writer.key("bytes");
    writer.unsigned_integer(entry.bytes);
    writer.key("modified_ms");
    writer.integer(entry.modified_ms);
    writer.end_object();
}

void write_json(json::Writer& writer, const ScanReport& report) {
    writer.begin_object();
    write_report_members(writer, report);
    writer.end_object();
}

void write_json(json::Writer& writer, const FolderScan& scan) {
    writer.begin_object();
    writer.key("report");
    write_json(writer, scan.report);
    writer.key("entries");
    writer.begin_array();
    for (const ScanEntry& entry : scan.entries) {
        write_json(writer, entry);
    }
    writer.end_array();
    writer.end_object();
}

void write_json(json::Writer& writer, const LibraryClip& clip) {
    writer.begin_object();
    writer.key("id");
    writer.string(clip.id);
    writer.key("file_name");
    writer.string(clip.file_name);
    writer.key("title");
    writer.string(clip.title);
    writer.key("auto_named");
    writer.boolean(clip.auto_named);
    writer.key("kind");
    writer.string(to_text(clip.kind));
    writer.key("game");
    write_optional_text(writer, clip.game);
    writer.key("recorded");
    write_optional_text(writer, clip.recorded);
    writer.key("modified");
    writer.integer(clip.modified);
    writer.key("bytes");
    writer.unsigned_integer(clip.bytes);
    writer.key("duration_ms");
    writer.unsigned_integer(clip.duration_ms);
    writer.key("width");
    writer.unsigned_integer(clip.width);
    writer.key("height");
    writer.unsigned_integer(clip.height);
    writer.key("fps");
    writer.floating(shortest_float_as_double(clip.fps));
    writer.key("audio_tracks");
    writer.unsigned_integer(clip.audio_tracks);
    writer.key("readable");
    writer.boolean(clip.readable);
    writer.key("favorite");
    writer.boolean(clip.favorite);
    writer.key("collections");
    write_texts(writer, clip.collections);
    writer.key("thumb");
    write_optional_text(writer, clip.thumb);
    writer.key("thumb_key");
    writer.string(clip.thumb_key);
    writer.key("markers");
    writer.begin_array();
    for (const std::uint64_t at_ms : clip.markers) {
        writer.unsigned_integer(at_ms);
    }
    writer.end_array();
    writer.end_object();
}

void write_json(json::Writer& writer, const Listing& listing) {
    writer.begin_object();
    writer.key("dir");
    writer.string(listing.dir);
    writer.key("clips");
    writer.begin_array();
    for (const LibraryClip& clip : listing.clips) {
        write_json(writer, clip);
    }
    writer.end_array();
    writer.key("collections");
    writer.begin_array();
    for (const Collection& collection : listing.collections) {
        write_json(writer, collection);
    }
    writer.end_array();
    writer.key("stamp");
    writer.string(listing.stamp);
    writer.key("scan");
    write_json(writer, listing.scan);
    writer.end_object();
}

std::string to_json(const Listing& listing) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    write_json(writer, listing);
    return out;
}

std::string Listing::to_json_pretty() const {
    std::string out;
    json::Writer writer(out, json::Layout::pretty);
    write_json(writer, *this);
    return out;
}

Result<void> read(const Value& value, Form form, ScanReport& out) {
    ScanReport report;
    const Field fields[] = {
        {"dir", report.dir, required},
        {"exists", report.exists, required},
        {"error", report.error},
        {"entries", report.entries, required},
        {"mp4", report.mp4, required},
        {"listed", report.listed, required},
        {"other_videos", report.other_videos, required},
        {"other_video_names", report.other_video_names, required},
        {"unreadable", report.unreadable, required},
        {"unreadable_names", report.unreadable_names, required},
        {"errors", report.errors, required},
        {"probed", report.probed, required},
        {"truncated", report.truncated, required},
        {"took_ms", report.took_ms, required},
    };
    if (auto result = json::read_record(value, form, "struct ScanReport", fields); !result) {
        return result;
    }
    out = std::move(report);
    return {};
}

Result<void> read(const Value& value, Form form, LibraryClip& out) {
    LibraryClip clip;
    const Field fields[] = {
        {"id", clip.id, required},
        {"file_name", clip.file_name, required},
        {"title", clip.title, required},
        {"auto_named", clip.auto_named, required},
        {"kind", clip.kind, required},
        {"game", clip.game},
        {"recorded", clip.recorded},
        {"modified", clip.modified, required},
        {"bytes", clip.bytes, required},
        {"duration_ms", clip.duration_ms, required},
        {"width", clip.width, required},
        {"height", clip.height, required},
        {"fps", clip.fps, read_fps, required},
        {"audio_tracks", clip.audio_tracks, read_track_count, required},
        {"readable", clip.readable, required},
        {"favorite", clip.favorite, required},
        {"collections", clip.collections, required},
        {"thumb", clip.thumb},
        {"thumb_key", clip.thumb_key, required},
        {"markers", clip.markers},
    };
    if (auto result = json::read_record(value, form, "struct LibraryClip", fields); !result) {
        return result;
    }
    out = std::move(clip);
    return {};
}

Result<void> read(const Value& value, Form form, Listing& out) {
    Listing listing;
    const Field fields[] = {
        {"dir", listing.dir, required},
        {"clips", listing.clips, required},
        {"collections", listing.collections, required},
        {"stamp", listing.stamp, required},
        {"scan", listing.scan, required},
    };
    if (auto result = json::read_record(value, form, "struct Listing", fields); !result) {
        return result;
    }
    out = std::move(listing);
    return {};
}

Result<Listing> Listing::from_content(const json::Value& content) {
    Listing listing;
    if (auto result = read(content, Form::pipe, listing); !result) {
        return fail(std::move(result.error()));
    }
    return listing;
}

}  // namespace nurvo::library
