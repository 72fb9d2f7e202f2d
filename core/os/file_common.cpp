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

Result<void> write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    Result<OutputFile> file = OutputFile::create(path);
    if (!file) {
        return fail(file.error());
    }
    const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
    if (Result<void> written = file->write_all(content); !written) {
        return written;
    }
    if (Result<void> synced = file->sync(); !synced) {
        return synced;
    }
    return file->close();
}

}  // namespace nurvo::os
