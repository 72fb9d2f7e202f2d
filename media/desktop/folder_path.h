#pragma once
// Whether a Windows folder path may hold the clips: the syntax and drive rules, and the check
// that follows the nearest existing folder to where it really leads. Pure text over injected
// file-system answers, so every rule is tested on any system.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/desktop/desktop_types.h"

namespace nurvo::desktop {

// GetDriveTypeW's answers.
enum class DriveType : std::uint32_t {
    unknown = 0,
    no_root_dir = 1,
    removable = 2,
    fixed = 3,
    remote = 4,
    cdrom = 5,
    ramdisk = 6,
};

// The drive type of a drive root such as "D:\".
using DriveTypeLookup = std::function<DriveType(std::string_view root)>;

// The syntax rules and the drive type, without looking at the folder. "/" counts as "\".
FolderCheck validate_folder_path(std::string_view path, const DriveTypeLookup& drive_type);

// What check_windows_folder asks the file system.
class FolderResolver {
  public:
    virtual ~FolderResolver() = default;
    virtual DriveType drive_type(std::string_view root) = 0;
    // Whether the file system answers for this path at all.
    virtual bool exists(std::string_view path) = 0;
    // The final location of an existing path (links, junctions and substituted drives
    // followed), as the system writes it; the error text is the system's message followed by
    // " (os error {code})".
    virtual Result<std::string> final_path(std::string_view path) = 0;

  protected:
    FolderResolver() = default;
    FolderResolver(const FolderResolver&) = default;
    FolderResolver& operator=(const FolderResolver&) = default;
};

// validate_folder_path, then the nearest existing ancestor resolved to its final location and
// the whole path checked again there.
FolderCheck check_windows_folder(std::string_view path, FolderResolver& resolver);

}  // namespace nurvo::desktop
