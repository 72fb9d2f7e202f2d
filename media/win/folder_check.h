#pragma once
// Whether a folder may hold the clips, asked of the Windows file system.

#include <string_view>

#include "media/desktop/folder_path.h"

namespace nurvo::desktop {

class Win32FolderResolver final : public FolderResolver {
  public:
    DriveType drive_type(std::string_view root) override;
    bool exists(std::string_view path) override;
    Result<std::string> final_path(std::string_view path) override;
};

}  // namespace nurvo::desktop
