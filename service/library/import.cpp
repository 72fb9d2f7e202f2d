// Importing MP4 files into the clips folder in effect. Each copy is written to a temporary
// that is created exclusively, so two imports of files named alike never share one, and is
// put in place by a rename that never replaces a file.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

#include "core/library/clip_id.h"
#include "core/log/log.h"
#include "core/naming/naming.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/folder_rules.h"
#include "core/os/readable_file.h"
#include "service/file_copy.h"
#include "service/library/clip_library.h"

namespace nurvo::service::library {
namespace {

constexpr std::string_view not_mp4_text = "only MP4 files can be imported for now";
constexpr std::string_view importing_suffix = ".importing";

bool ends_with_mp4(std::string_view name) {
    // Compares the last four bytes after lowering ASCII capitals, so "Trip.MP4" passes.
    if (name.size() < 4) {
        return false;
    }
    std::string tail(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return tail == ".mp4";
}

// None when the path cannot be resolved, for instance when it does not exist yet.
std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return resolved;
}

// "{base}.mp4", then "{base} (n).mp4" for n = 2, 3...
std::string candidate_name(std::string_view base, std::uint64_t n) {
    // copy_in starts n at 1, so the first try is "Trip.mp4", then "Trip (2).mp4", "Trip (3).mp4".
    return n < 2 ? fmt::format("{}.mp4", base) : fmt::format("{} ({}).mp4", base, n);
}

std::filesystem::path temporary_of(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += os::path_from_utf8(importing_suffix);
    return temporary;
}

// Whether neither the clip name nor its temporary is taken.
bool name_is_free(const std::filesystem::path& target) {
    // A name whose ".importing" temporary exists counts as taken, so a copy still under way
    // elsewhere keeps its name.
    return !os::metadata_no_follow(target) && !os::metadata_no_follow(temporary_of(target));
}

// Copies `source` to a new file "{base}.mp4" (or the next free name) in `folder`: the id.
Result<std::string> copy_in(const std::filesystem::path& source,
                            const std::filesystem::path& folder, std::string_view base) {
    std::uint64_t n = 1;
    std::filesystem::path target;
    std::filesystem::path temporary;
    std::optional<os::OutputFile> output;
    // If create_new fails with already_exists, another copy claimed this temporary after the
    // check, and the loop moves on to the next name. Any other error ends the import of this file.
    while (!output) {
        target = folder / os::path_from_utf8(candidate_name(base, n++));
        if (!name_is_free(target)) {
            continue;
        }
        temporary = temporary_of(target);
        auto created = os::OutputFile::create_new(temporary);
        if (created) {
            output = std::move(*created);
        } else if (created.error().kind != ErrorKind::already_exists) {
            return fail(fmt::format("copy failed: {}", created.error().message));
        }
    }
    // A failed close counts as a failed copy.
    Result<void> copied =
        copy_file_into(source, *output).and_then([&](std::uint64_t) { return output->close(); });
    // The temporary keeps the name it was made under. With base "Trip", "Trip.mp4.importing" may
    // end as "Trip (2).mp4" if a "Trip.mp4" appears before the rename.
    while (copied) {
        copied = os::rename_no_replace(temporary, target);
        if (copied || copied.error().kind != ErrorKind::already_exists) {
            break;
        }
        // A file took the name meanwhile: the next free one.
        do {
            target = folder / os::path_from_utf8(candidate_name(base, n++));
        } while (!name_is_free(target));
        // Resets to success so the loop tries the rename again with the new name.
        copied = Result<void>{};
    }
    if (!copied) {
        output.reset();
        (void)os::remove_file(temporary);
        return fail(fmt::format("copy failed: {}", copied.error().message));
    }
    return os::path_to_utf8(target.filename());
}

// Imports one file: its id, or why it is skipped.
Result<std::string> import_one(const std::filesystem::path& path,
                               const std::filesystem::path& folder,
                               const std::optional<std::filesystem::path>& canonical_folder) {
    const std::string name = os::path_to_utf8(path.filename());
    // The size test rejects a bare ".mp4", which would leave an empty base.
    if (name.size() <= 4 || !ends_with_mp4(name)) {
        return fail(std::string(not_mp4_text));
    }
    // Links are not followed, so the type test judges the path itself, not what it points to.
    auto info = os::metadata_no_follow(path);
    if (!info) {
        return fail(std::move(info.error()));
    }
    if (info->type != os::FileType::file) {
        return fail("not a file");
    }
    // A file already in the clips folder under a name is_clip_id accepts is taken without a copy.
    // An empty parent means a bare name, resolved against the current directory. Without a
    // canonical folder this check is skipped.
    if (canonical_folder && nurvo::library::is_clip_id(name)) {
        std::filesystem::path parent = path.parent_path();
        auto canonical_parent =
            canonical_form(parent.empty() ? std::filesystem::path(".") : parent);
        if (canonical_parent &&
            os::folder_rules::same_folder(*canonical_parent, *canonical_folder)) {
            return name;
        }
    }
    // The base drops the four extension bytes and is cleaned. A name that cleans to nothing
    // becomes "Imported clip".
    std::string base = naming::sanitize_name(std::string_view(name).substr(0, name.size() - 4));
    if (base.empty()) {
        base = "Imported clip";
    }
    // The folder is created only when a copy is needed.
    if (auto made = os::make_directories(folder); !made) {
        return fail(
            fmt::format("cannot create {}: {}", os::path_to_utf8(folder), made.error().message));
    }
    return copy_in(path, folder, base);
}

}  // namespace

ImportOutcome ClipLibrary::import(const std::vector<std::filesystem::path>& paths,
                                  std::string_view collection) {
    ImportOutcome outcome;
    // The folder in effect, not the checked one: an import does not require the page's listing to
    // be current.
    const std::filesystem::path folder = clips_dir();
    const std::optional<std::filesystem::path> canonical_folder = canonical_form(folder);
    for (const std::filesystem::path& path : paths) {
        auto imported = import_one(path, folder, canonical_folder);
        if (imported) {
            outcome.imported.push_back(std::move(*imported));
        } else {
            outcome.skipped.emplace_back(os::path_to_utf8(path),
                                         std::move(imported.error().message));
        }
    }
    for (const std::string& id : outcome.imported) {
        NURVO_LOG_INFO(log_target, "library: imported {}",
                       os::path_to_utf8(folder / os::path_from_utf8(id)));
    }
    for (const auto& [shown, why] : outcome.skipped) {
        NURVO_LOG_WARN(log_target, "library: not imported {}: {}", shown, why);
    }
    // A failure to add to the collection is only logged; the clips stay in the outcome as
    // imported.
    if (!collection.empty() && !outcome.imported.empty()) {
        auto added = [&] {
            // The store lock lives only inside this lambda, after every file is copied.
            auto store = store_in_effect(folder);
            return store->set_collection_clips(collection, outcome.imported,
                                               nurvo::library::Change::add);
        }();
        if (!added) {
            NURVO_LOG_WARN(log_target, "library: imported clips not added to {}: {}", collection,
                           added.error().message);
        }
    }
    return outcome;
}

}  // namespace nurvo::service::library
