#pragma once
// Whether a Linux folder may hold the clips: an absolute local path outside the system's
// folders, judged where it really leads. Pure over injected file-system facts.

#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/desktop/desktop_types.h"

namespace nurvo::xdg {

class FolderFacts {
  public:
    virtual ~FolderFacts() = default;
    // Whether the file system answers for this path (links followed).
    virtual bool exists(const std::string& path) = 0;
    // The canonical absolute path of an existing path; the error text is the system's message
    // followed by " (os error {code})".
    virtual Result<std::string> real_path(const std::string& path) = 0;
    // The text of /proc/self/mountinfo.
    virtual std::string mountinfo() = 0;

  protected:
    FolderFacts() = default;
    FolderFacts(const FolderFacts&) = default;
    FolderFacts& operator=(const FolderFacts&) = default;
};

// The rules without the file system: length, control characters, absolute, no "." or "..",
// not a system folder.
desktop::FolderCheck validate_folder_path(std::string_view path);

// The file-system type of the mount holding `path`, after a mountinfo text; empty when none.
std::string mount_type_of(std::string_view mountinfo, std::string_view path);

// The whole check: the rules, then where the nearest existing folder really leads (checked
// again), network mounts, and removable drives that are not mounted.
desktop::FolderCheck check_folder(std::string_view path, FolderFacts& facts);

}  // namespace nurvo::xdg
