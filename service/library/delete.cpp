// Deleting clips: each file to the recycle bin with no service lock held, then the library
// store forgets the ones that went.

#include "core/library/clip_id.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "media/desktop/desktop_texts.h"
#include "service/library/clip_library.h"

namespace nurvo::service::library {

DeleteOutcome ClipLibrary::delete_clips(const std::vector<std::string>& ids) {
    DeleteOutcome outcome;
    // When the folder a page listed is no longer the one in effect, every id fails with the same
    // text and nothing is moved.
    auto folder = clips_dir_checked();
    if (!folder) {
        for (const std::string& id : ids) {
            outcome.failed.emplace_back(id, folder.error().message);
        }
        return outcome;
    }
    for (const std::string& id : ids) {
        // Looks up the file of this id in the checked folder; a failure there skips it.
        auto path = nurvo::library::clip_path(*folder, id);
        if (!path) {
            outcome.failed.emplace_back(id, std::move(path.error().message));
            continue;
        }
        if (auto moved = sources_.platform->move_to_recycle_bin(*path); !moved) {
            outcome.failed.emplace_back(id, std::move(moved.error().message));
            continue;
        }
        // Only an id whose file reached the recycle bin counts as deleted.
        outcome.deleted.push_back(id);
    }
    for (const std::string& id : outcome.deleted) {
        NURVO_LOG_INFO(log_target, "library: moved to the {}: {}",
                       desktop::texts::recycle_bin_name(),
                       os::path_to_utf8(*folder / os::path_from_utf8(id)));
    }
    for (const auto& [id, why] : outcome.failed) {
        NURVO_LOG_WARN(log_target, "library: cannot delete {}: {}",
                       os::path_to_utf8(*folder / os::path_from_utf8(id)), why);
    }
    // The store is locked only after all moves finish, and not at all when nothing went. It is
    // given the checked folder, so that folder is not resolved again.
    if (!outcome.deleted.empty()) {
        auto store = store_in_effect(*folder);
        store->forget_clips(outcome.deleted);
    }
    return outcome;
}

}  // namespace nurvo::service::library
