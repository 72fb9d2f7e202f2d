/*
 * Library page commands as thin wrappers over ClipLibrary: each forwards its arguments and turns
 * the result into the page's answer text. Changes without a record answer "null" or the failure
 * message through null_or_failure. Collection changes answer the collection's JSON, rename answers
 * the clip's JSON, and delete answers per-id outcomes. open, reveal and copy resolve clip ids to
 * files in the clips folder before calling the platform.
 */
#include "shell/library/library_commands.h"

#include <filesystem>
#include <utility>

#include "core/json/writer.h"
#include "core/library/clip_id.h"
#include "core/library/listing.h"
#include "core/library/listing_json.h"
#include "core/library/state_json.h"
#include "service/library/clip_library.h"

namespace nurvo::library_commands {
namespace {

constexpr std::string_view null_answer = "null";

// Serves any record type with a write_json overload for json::Writer, here Collection and
// LibraryClip, always in compact layout.
template <class Record>
std::string to_json_text(const Record& record) {
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    write_json(writer, record);
    return out;
}

Answer null_or_failure(const Result<void>& done) {
    if (!done) {
        return fail(done.error().message);
    }
    return std::string(null_answer);
}

// Create, rename and membership changes share this: the updated collection's JSON, or the failure
// message.
Answer collection_or_failure(const Result<library::Collection>& collection) {
    if (!collection) {
        return fail(collection.error().message);
    }
    return to_json_text(*collection);
}

// Shared by favorites and collection membership: true adds, false removes.
library::Change change_of(bool add) {
    return add ? library::Change::add : library::Change::remove;
}

}  // namespace

Answer list_command(service::library::ClipLibrary& clips) {
    // The whole listing, serialized by to_json; this command has no failure of its own.
    return to_json(clips.list());
}

Answer stamp_command(service::library::ClipLibrary& clips) {
    // The 64-bit stamp is sent as a JSON string made by stamp_text, not as a JSON number.
    const std::uint64_t stamp = clips.listing_stamp();
    std::string out;
    json::write_string(out, library::stamp_text(stamp));
    return out;
}

Answer favorite_command(service::library::ClipLibrary& clips, const std::vector<std::string>& ids,
                        bool on) {
    return null_or_failure(clips.set_favorite(ids, change_of(on)));
}

Answer collection_create_command(service::library::ClipLibrary& clips, std::string_view name,
                                 const std::vector<std::string>& ids) {
    return collection_or_failure(clips.create_collection(name, ids));
}

Answer collection_rename_command(service::library::ClipLibrary& clips, std::string_view id,
                                 std::string_view name) {
    return collection_or_failure(clips.rename_collection(id, name));
}

Answer collection_delete_command(service::library::ClipLibrary& clips, std::string_view id) {
    return null_or_failure(clips.delete_collection(id));
}

Answer collection_clips_command(service::library::ClipLibrary& clips, std::string_view id,
                                const std::vector<std::string>& ids, bool add) {
    return collection_or_failure(clips.set_collection_clips(id, ids, change_of(add)));
}

Answer rename_command(service::library::ClipLibrary& clips, std::string_view id,
                      std::string_view title) {
    const Result<library::LibraryClip> clip = clips.rename(id, title);
    if (!clip) {
        return fail(clip.error().message);
    }
    return to_json_text(*clip);
}

Answer delete_command(service::library::ClipLibrary& clips, const std::vector<std::string>& ids) {
    // The command itself never fails: clips that could not be deleted are listed under "failed" as
    // [id, why] next to the deleted ids.
    const service::library::DeleteOutcome outcome = clips.delete_clips(ids);
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("deleted");
    writer.begin_array();
    for (const std::string& id : outcome.deleted) {
        writer.string(id);
    }
    writer.end_array();
    writer.key("failed");
    writer.begin_array();
    for (const auto& [id, why] : outcome.failed) {
        writer.begin_array();
        writer.string(id);
        writer.string(why);
        writer.end_array();
    }
    writer.end_array();
    writer.end_object();
    return out;
}

Answer open_command(service::library::ClipLibrary& clips, std::string_view id) {
    // The id is resolved through the library first, so an id it rejects fails before the platform
    // is called.
    const Result<std::filesystem::path> clip = clips.clip_path(id);
    if (!clip) {
        return fail(clip.error().message);
    }
    return null_or_failure(clips.platform().open_file(*clip));
}

Answer reveal_command(service::library::ClipLibrary& clips, std::string_view id) {
    const Result<std::filesystem::path> clip = clips.clip_path(id);
    if (!clip) {
        return fail(clip.error().message);
    }
    return null_or_failure(clips.platform().reveal_in_folder(*clip));
}

Answer copy_command(service::library::ClipLibrary& clips, const std::vector<std::string>& ids) {
    // The clips folder is checked before the ids, so a folder problem fails even an empty list.
    const Result<std::filesystem::path> folder = clips.clips_dir_checked();
    if (!folder) {
        return fail(folder.error().message);
    }
    if (ids.empty()) {
        return std::string(null_answer);  // the clipboard keeps what it holds
    }
    std::vector<std::filesystem::path> files;
    files.reserve(ids.size());
    for (const std::string& id : ids) {
        // Every id must resolve: the first one that fails ends the command with its message, and
        // the clipboard is left untouched.
        Result<std::filesystem::path> clip = library::clip_path(*folder, id);
        if (!clip) {
            return fail(clip.error().message);
        }
        files.push_back(std::move(*clip));
    }
    return null_or_failure(clips.platform().copy_file_to_clipboard(files));
}

}  // namespace nurvo::library_commands
