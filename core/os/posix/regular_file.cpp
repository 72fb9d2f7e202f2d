#include "core/os/regular_file.h"

#include <sys/stat.h>

namespace nurvo::os {

bool is_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace nurvo::os
