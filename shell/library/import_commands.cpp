/*
 * The import sheet's commands, over the clip library and Grants. The file picker offers every
 * picked path through Grants, and import_command accepts only offered paths. The folder picker
 * grants a folder as the clips folder only after the caller's FolderCheck passes. import_command
 * sends the accepted paths to ClipLibrary::import and reports every other path as skipped, so only
 * paths the dialogs produced are imported.
 */
#include "shell/library/import_commands.h"

#include <filesystem>

#include "core/json/writer.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "core/support/utf8.h"

#include "shell/library/exported_paths.h"

namespace nurvo::library_commands {
namespace {

// Paths go to the page as UTF-8, passed through utf8::replace_invalid.
std::string page_text(const std::filesystem::path& path) {
    return utf8::replace_invalid(os::path_to_utf8(path));
}

}  // namespace

Result<std::string> pick_files_command(service::library::ClipLibrary& clips, grants::Grants& grants,
                                       std::optional<media::WindowHandle> owner) {
    const Result<std::vector<std::filesystem::path>> picked =
        clips.platform().pick_paths(owner, media::PickKind::files, pick_files_title);
    if (!picked) {
        return fail(picked.error().message);
    }
    // All picked paths are offered before the answer is built; an empty pick offers nothing and
    // answers [].
    grants.offer_paths(*picked);
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_array();
    for (const std::filesystem::path& path : *picked) {
        writer.string(page_text(path));
    }
    writer.end_array();
    return out;
}

Result<std::string> pick_folder_command(service::library::ClipLibrary& clips,
                                        grants::Grants& grants,
                                        std::optional<media::WindowHandle> owner,
                                        const settings_commands::FolderCheck& check) {
    const Result<std::vector<std::filesystem::path>> picked =
        clips.platform().pick_paths(owner, media::PickKind::folders, pick_folder_title);
    if (!picked) {
        return fail(picked.error().message);
    }
    // An empty pick means the dialog was cancelled: the answer is null and the clips folder grant
    // stays as it was.
    if (picked->empty()) {
        return std::string("null");
    }
    // Only the first folder is used, even when the dialog returns more than one.
    const std::filesystem::path& folder = picked->front();
    // A folder that fails the check answers with the check's message and is not granted.
    const Result<void> usable = check(folder);
    if (!usable) {
        return fail(usable.error().message);
    }
    grants.grant_clips_folder(folder);
    std::string out;
    json::write_string(out, page_text(folder));
    return out;
}

Result<std::string> import_command(service::library::ClipLibrary& clips,
                                   const grants::Grants& grants,
                                   const std::vector<std::string>& paths,
                                   const std::optional<std::string>& collection) {
    std::vector<std::filesystem::path> accepted;
    // Pointers into paths, which outlives this function's use of them; they let the refused paths
    // be listed after the service's own skips, in their input order.
    std::vector<const std::string*> refused;
    for (const std::string& text : paths) {
        if (grants.is_offered(text)) {
            accepted.push_back(os::path_from_utf8(text));
        } else {
            refused.push_back(&text);
        }
    }
    // A missing collection is passed as empty text. The service is called even when no path was
    // accepted.
    const service::library::ImportOutcome outcome = clips.import(accepted, collection.value_or(""));
    std::string out;
    json::Writer writer(out, json::Layout::compact);
    writer.begin_object();
    writer.key("imported");
    writer.begin_array();
    for (const std::string& id : outcome.imported) {
        writer.string(id);
    }
    writer.end_array();
    writer.key("skipped");
    writer.begin_array();
    const auto pair = [&](std::string_view path, std::string_view why) {
        writer.begin_array();
        writer.string(path);
        writer.string(why);
        writer.end_array();
    };
    for (const auto& [path, why] : outcome.skipped) {
        pair(path, why);
    }
    // Each refused path logs the same fixed warning without naming the path, while the page still
    // gets the path with not_offered_text.
    for (const std::string* text : refused) {
        NURVO_LOG_WARN(shell_log_target, "{}", not_offered_log);
        pair(*text, not_offered_text);
    }
    writer.end_array();
    writer.end_object();
    return out;
}

}  // namespace nurvo::library_commands
