// What is at a path, from its attributes: any reparse point (a symbolic link or a junction) is
// reported as a link, and what it points at is not looked at.
#include <windows.h>

#include "media/desktop/recycle_check.h"

namespace nurvo::desktop {

EntryKind entry_kind(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return EntryKind::missing;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::folder;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::other : EntryKind::regular_file;
}

}  // namespace nurvo::desktop
