// Renaming a clip: the file first, never over another file, then the library store.

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/library/clip_id.h"
#include "core/log/log.h"
#include "core/naming/naming.h"
#include "core/os/file.h"
#include "service/library/clip_library.h"

namespace nurvo::service::library {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Renames `from` to `target`, or to the next free name when a file is or appears there.
Result<std::filesystem::path> rename_without_replacing(const std::filesystem::path& from,
                                                       std::filesystem::path target,
                                                       const std::filesystem::path& folder,
                                                       std::string_view file_name) {
    for (;;) {
        auto renamed = os::rename_no_replace(from, target);
        if (renamed) {
            return target;
        }
        if (renamed.error().kind != ErrorKind::already_exists) {
            return fail(fmt::format("cannot rename: {}", renamed.error().message));
        }
        // On a case-sensitive file system a case-only rename may meet another file.
        std::filesystem::path next = naming::unique_path(folder, file_name);
        if (next == target) {
            return fail(fmt::format("cannot rename: {}", renamed.error().message));
        }
        target = std::move(next);
    }
}

// Whether `folder` holds an entry named exactly `name`, letter case included.
bool holds_exact_name(const std::filesystem::path& folder, std::string_view name) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (os::path_to_utf8(entry->path().filename()) == name) {
            return true;
        }
    }
    return false;
}

// A rename that changes only the letter case of `from`. Some file systems that ignore case
// take it for a rename onto itself and keep the old name: then the file goes through a free
// name of its own first.
Result<std::filesystem::path> rename_case(const std::filesystem::path& from,
                                          const std::filesystem::path& folder,
                                          std::string_view file_name) {
    const std::filesystem::path target = folder / os::path_from_utf8(file_name);
    auto renamed = rename_without_replacing(from, target, folder, file_name);
    if (!renamed || *renamed != target || holds_exact_name(folder, file_name)) {
        return renamed;
    }
    const std::filesystem::path step =
        naming::unique_path(folder, std::string(file_name) + ".renaming");
    if (auto moved = os::rename_no_replace(target, step); !moved) {
        return fail(fmt::format("cannot rename: {}", moved.error().message));
    }
    renamed = rename_without_replacing(step, target, folder, file_name);
    if (!renamed) {
        (void)os::rename_no_replace(step, from);
    }
    return renamed;
}

// Steps from the clip lookup to the save, with the library mutex held. The new id.
Result<std::string> rename_locked(nurvo::library::Library& store,
                                  const std::filesystem::path& folder, std::string_view id,
                                  std::string_view title) {
    auto old_path = nurvo::library::clip_path(folder, id);
    if (!old_path) {
        return fail(std::move(old_path.error()));
    }
    const std::string name = naming::sanitize_name(title);
    if (name.empty()) {
        return fail("the name can't be empty");
    }
    const std::string new_name = name + ".mp4";
    if (new_name == id) {
        return std::string(id);
    }
    auto renamed = equal_ignoring_ascii_case(new_name, id)
                       ? rename_case(*old_path, folder, new_name)
                       : rename_without_replacing(*old_path, naming::unique_path(folder, new_name),
                                                  folder, new_name);
    if (!renamed) {
        return fail(std::move(renamed.error()));
    }
    std::string new_id = os::path_to_utf8(renamed->filename());
    if (auto moved = store.rename_clip(id, new_id); !moved) {
        return fail(std::move(moved.error()));
    }
    return new_id;
}

}  // namespace

Result<nurvo::library::LibraryClip> ClipLibrary::rename(std::string_view id,
                                                        std::string_view title) {
    auto folder = clips_dir_checked();
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    Result<std::string> new_id = [&] {
        auto store = store_in_effect(*folder);
        return rename_locked(*store, *folder, id, title);
    }();
    if (!new_id) {
        NURVO_LOG_WARN(log_target, "library: cannot rename {}: {}", id, new_id.error().message);
        return fail(std::move(new_id.error()));
    }
    NURVO_LOG_INFO(log_target, "library: renamed {} -> {} in {}", id, *new_id,
                   os::path_to_utf8(*folder));
    nurvo::library::Listing listing = list();
    for (nurvo::library::LibraryClip& clip : listing.clips) {
        if (clip.id == *new_id) {
            return std::move(clip);
        }
    }
    return fail("renamed clip not found");
}

}  // namespace nurvo::service::library
