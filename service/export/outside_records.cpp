/*
 * Keeps on-disk JSON records of the files that exports create outside the clips folder.
 * OutsideRecords::write makes one record per export, named by process id and serial, before the
 * reservation exists. OutsideRecord owns that file, can rewrite it with the reservation's
 * modification time, and deletes it when it is destroyed or assigned over. Every write goes
 * through write_whole, so a record holds either its old or its new text. find_outside_records
 * lists a folder's records for the next start, discarding half-written ones.
 */
#include "service/export/outside_records.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/json/parse.h"
#include "core/json/writer.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/process_id.h"

namespace nurvo::service::exporter {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view record_suffix = ".json";
// A record being written: renamed to its own name once whole on the disk.
constexpr std::string_view unfinished_suffix = ".json.new";

// Writes `text` beside `file` and renames it into place, both flushed to the disk: the record at
// `file` is always whole, the old one or the new one.
Result<void> write_whole(const fs::path& file, std::string_view text) {
    fs::path unfinished = file;
    // Only the last extension is swapped: "500-3.json" becomes "500-3.json.new", the name that
    // find_outside_records treats as unfinished.
    unfinished.replace_extension(os::path_from_utf8(unfinished_suffix));
    if (auto written = os::write_file_durably(unfinished, text); !written) {
        std::ignore = os::remove_file(unfinished);
        return written;
    }
    if (auto renamed = os::rename_replacing(unfinished, file); !renamed) {
        std::ignore = os::remove_file(unfinished);
        return renamed;
    }
    // The folder is flushed so that the rename itself reaches the disk, not only the file's
    // contents.
    return os::flush_directory(file.parent_path());
}

}  // namespace

// Produces a single compact object with "reservation" as a UTF-8 path and "reserved_ms" as an
// integer or null, followed by a newline.
std::string outside_record_text(const fs::path& reservation,
                                std::optional<std::int64_t> reserved_ms) {
    std::string text;
    json::Writer writer(text, json::Layout::compact);
    writer.begin_object();
    writer.key("reservation");
    writer.string(os::path_to_utf8(reservation));
    writer.key("reserved_ms");
    if (reserved_ms) {
        writer.integer(*reserved_ms);
    } else {
        writer.null();
    }
    writer.end_object();
    text += '\n';
    return text;
}

Result<FoundRecord> read_outside_record(std::string_view text) {
    Result<json::Value> parsed = json::parse(text, json::Form::pipe);
    if (!parsed) {
        return fail(std::move(parsed.error()));
    }
    // A top level that is not an object gets the same failure as a missing or empty member.
    const json::Value* reservation = parsed->is_object() ? parsed->find("reservation") : nullptr;
    if (reservation == nullptr || !reservation->is_string() || reservation->as_string().empty()) {
        return fail("no reservation in the record");
    }
    FoundRecord found;
    found.reservation = os::path_from_utf8(reservation->as_string());
    // Only absolute paths are accepted, so the record names the same file whatever folder the
    // reading process runs in.
    if (!found.reservation.is_absolute()) {
        return fail("the reservation's path is not absolute");
    }
    // The time is optional: a missing member, a value of another kind, or one above INT64_MAX
    // leaves it empty instead of failing the whole record.
    if (const json::Value* time = parsed->find("reserved_ms");
        time != nullptr && time->kind() == json::Kind::unsigned_integer &&
        time->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
        found.reserved_ms = static_cast<std::int64_t>(time->as_unsigned());
    }
    return found;
}

OutsideRecord::OutsideRecord(fs::path file, fs::path reservation) noexcept
    : file_(std::move(file)), reservation_(std::move(reservation)) {}

// exchange empties the other's file_, so the moved-from object's destructor removes nothing and
// the file keeps a single owner.
OutsideRecord::OutsideRecord(OutsideRecord&& other) noexcept
    : file_(std::exchange(other.file_, fs::path())), reservation_(std::move(other.reservation_)) {}

OutsideRecord& OutsideRecord::operator=(OutsideRecord&& other) noexcept {
    if (this != &other) {
        // The record this object owned until now is deleted from the disk before it takes over the
        // other's.
        remove();
        file_ = std::exchange(other.file_, fs::path());
        reservation_ = std::move(other.reservation_);
    }
    return *this;
}

OutsideRecord::~OutsideRecord() {
    remove();
}

void OutsideRecord::remove() noexcept {
    if (!file_.empty()) {
        std::ignore = os::remove_file(file_);
        file_.clear();
    }
}

Result<void> OutsideRecord::note_created(std::int64_t modified_ms) {
    // A record from an OutsideRecords without a folder has no file, so there is nothing to update.
    if (file_.empty()) {
        return {};
    }
    return write_whole(file_, outside_record_text(reservation_, modified_ms));
}

Result<OutsideRecord> OutsideRecords::write(const fs::path& reservation) {
    if (folder_.empty()) {
        // Without a folder the record has an empty file, so note_created and removal do nothing
        // for it.
        return OutsideRecord(fs::path(), reservation);
    }
    if (auto made = os::make_directories(folder_); !made) {
        return fail(std::move(made.error()));
    }
    // The process id keeps the names of two runs apart; the serial those of one run's exports.
    const fs::path file =
        folder_ / os::path_from_utf8(fmt::format("{}-{}{}", os::current_process_id(),
                                                 serial_.fetch_add(1) + 1, record_suffix));
    // The first export of process 500 writes "500-1.json", since fetch_add returns the old serial
    // 0.
    if (auto written = write_whole(file, outside_record_text(reservation, std::nullopt));
        !written) {
        return fail(std::move(written.error()));
    }
    return OutsideRecord(file, reservation);
}

std::vector<FoundRecord> find_outside_records(const fs::path& folder) {
    std::vector<FoundRecord> found;
    Result<std::vector<os::DirectoryEntry>> entries = os::list_directory(folder);
    // A folder that cannot be listed, for example one that was never made, gives an empty list.
    if (!entries) {
        return found;
    }
    for (const os::DirectoryEntry& entry : *entries) {
        if (entry.info.type != os::FileType::file) {
            continue;
        }
        const fs::path file = folder / os::path_from_utf8(entry.name);
        if (entry.name.ends_with(unfinished_suffix)) {
            std::ignore = os::remove_file(file);  // the record it was to replace is whole
            continue;
        }
        // Any other file in the folder is left alone.
        if (!entry.name.ends_with(record_suffix)) {
            continue;
        }
        Result<std::string> text = os::read_file(file);
        Result<FoundRecord> record =
            text ? read_outside_record(*text) : Result<FoundRecord>(fail(std::move(text.error())));
        // A record that cannot be read or parsed is still listed, with an empty reservation and no
        // time, so the caller learns of its file.
        FoundRecord listed = record ? std::move(*record) : FoundRecord{};
        listed.file = file;
        found.push_back(std::move(listed));
    }
    // The comparison is lexical, not numeric: "500-10.json" sorts before "500-2.json".
    std::sort(found.begin(), found.end(),
              [](const FoundRecord& a, const FoundRecord& b) { return a.file < b.file; });
    return found;
}

}  // namespace nurvo::service::exporter
