#include <fmt/format.h>

#include "core/os/file.h"

namespace nurvo::os {

Result<void> make_directories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        return fail(fmt::format("{} (os error {})", error.message(), error.value()));
    }
    return {};
}

}  // namespace nurvo::os
