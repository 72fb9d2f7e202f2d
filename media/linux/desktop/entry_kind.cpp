// What is at a path, from lstat: a final symbolic link is reported as a link.
#include <sys/stat.h>

#include "media/desktop/recycle_check.h"

namespace nurvo::desktop {

EntryKind entry_kind(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return EntryKind::missing;
    }
    if (S_ISLNK(info.st_mode)) {
        return EntryKind::link;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::folder;
    }
    return S_ISREG(info.st_mode) ? EntryKind::regular_file : EntryKind::other;
}

}  // namespace nurvo::desktop
