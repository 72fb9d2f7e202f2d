#pragma once
// The folder check's facts from the running system.

#include "media/linux/folder_check.h"

namespace nurvo::xdg {

class SystemFolderFacts final : public FolderFacts {
  public:
    bool exists(const std::string& path) override;
    Result<std::string> real_path(const std::string& path) override;
    std::string mountinfo() override;
};

}  // namespace nurvo::xdg
