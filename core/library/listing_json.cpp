#include "core/library/listing_json.h"

#include <cmath>

#include "core/library/state_json.h"

namespace nurvo::library {
namespace {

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
    writer.floating(std::isfinite(clip.fps) ? shortest_float_as_double(clip.fps) : 0.0);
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
        write_collection(writer, collection);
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

}  // namespace nurvo::library
