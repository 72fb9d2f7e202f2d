/*
 * Gives the scan and listing records their JSON form through the shared record machinery. Each
 * visit lists a record's keys in member order, marking which are required and which take an
 * adapter. The write_json overloads pass a record to write_object, and to_json and to_json_pretty
 * differ only in the writer's layout. The read overloads and Listing::from_content fill records
 * from an already parsed value in the pipe form. A new struct member therefore needs one line in
 * its visit, placed in member order so the key order still follows the struct.
 */
#include "core/library/listing_json.h"

#include "core/json/members.h"
#include "core/library/state_json.h"

namespace nurvo::library {

// Only write_json overloads exist here for ScanEntry and FolderScan, so these two records are
// written but never read back through this file.
void visit(auto& v, json::Of<ScanEntry> auto& entry) {
    v.name("struct ScanEntry");
    v("name", entry.name);
    v("bytes", entry.bytes);
    v("modified_ms", entry.modified_ms);
}

void visit(auto& v, json::Of<FolderScan> auto& scan) {
    v.name("struct FolderScan");
    v("report", scan.report);
    v("entries", scan.entries);
}

// Error is the only ScanReport member not marked required, so a report without it still reads.
void visit(auto& v, json::Of<ScanReport> auto& report) {
    v.name("struct ScanReport");
    v("dir", report.dir, json::required);
    v("exists", report.exists, json::required);
    v("error", report.error);
    v("entries", report.entries, json::required);
    v("mp4", report.mp4, json::required);
    v("listed", report.listed, json::required);
    v("other_videos", report.other_videos, json::required);
    v("other_video_names", report.other_video_names, json::required);
    v("unreadable", report.unreadable, json::required);
    v("unreadable_names", report.unreadable_names, json::required);
    v("errors", report.errors, json::required);
    v("probed", report.probed, json::required);
    v("truncated", report.truncated, json::required);
    v("took_ms", report.took_ms, json::required);
}

// Game, recorded, thumb and markers are the members that may be missing when read; fps goes
// through FpsText rather than the plain float form used for other numbers.
void visit(auto& v, json::Of<LibraryClip> auto& clip) {
    v.name("struct LibraryClip");
    v("id", clip.id, json::required);
    v("file_name", clip.file_name, json::required);
    v("title", clip.title, json::required);
    v("auto_named", clip.auto_named, json::required);
    v("kind", clip.kind, json::required);
    v("game", clip.game);
    v("recorded", clip.recorded);
    v("modified", clip.modified, json::required);
    v("bytes", clip.bytes, json::required);
    v("duration_ms", clip.duration_ms, json::required);
    v("width", clip.width, json::required);
    v("height", clip.height, json::required);
    v("fps", clip.fps, json::required, FpsText{});
    v("audio_tracks", clip.audio_tracks, json::required);
    v("readable", clip.readable, json::required);
    v("favorite", clip.favorite, json::required);
    v("collections", clip.collections, json::required);
    v("thumb", clip.thumb);
    v("thumb_key", clip.thumb_key, json::required);
    v("markers", clip.markers);
}

// Every Listing member is required, so a pipe answer lacking any of the five keys is refused as a
// whole.
void visit(auto& v, json::Of<Listing> auto& listing) {
    v.name("struct Listing");
    v("dir", listing.dir, json::required);
    v("clips", listing.clips, json::required);
    v("collections", listing.collections, json::required);
    v("stamp", listing.stamp, json::required);
    v("scan", listing.scan, json::required);
}

void write_json(json::Writer& writer, const ScanEntry& entry) {
    json::write_object(writer, entry);
}

void write_json(json::Writer& writer, const ScanReport& report) {
    json::write_object(writer, report);
}

void write_json(json::Writer& writer, const FolderScan& scan) {
    json::write_object(writer, scan);
}

void write_json(json::Writer& writer, const LibraryClip& clip) {
    json::write_object(writer, clip);
}

void write_json(json::Writer& writer, const Listing& listing) {
    json::write_object(writer, listing);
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

Result<void> read(const json::Value& value, json::Form form, ScanReport& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const json::Value& value, json::Form form, LibraryClip& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const json::Value& value, json::Form form, Listing& out) {
    return json::read_object(value, form, out);
}

// Reads into a local listing and returns it only when the whole read succeeds; on failure the
// error is moved out and the partly filled listing is dropped.
Result<Listing> Listing::from_content(const json::Value& content) {
    Listing listing;
    if (auto result = read(content, json::Form::pipe, listing); !result) {
        return fail(std::move(result.error()));
    }
    return listing;
}

}  // namespace nurvo::library
