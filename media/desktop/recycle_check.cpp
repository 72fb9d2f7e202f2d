#include "media/desktop/recycle_check.h"

#include "media/desktop/desktop_texts.h"

namespace nurvo::desktop {

Result<void> check_recyclable(const std::filesystem::path& path, bool absolute, EntryKind kind) {
    if (!absolute || kind != EntryKind::regular_file) {
        return fail(texts::not_a_file(path));
    }
    return {};
}

Result<void> recycle_precheck(const std::filesystem::path& path) {
    // A relative path is refused before the file system is asked about it.
    if (!path.is_absolute()) {
        return check_recyclable(path, false, EntryKind::missing);
    }
    return check_recyclable(path, true, entry_kind(path));
}

}  // namespace nurvo::desktop
