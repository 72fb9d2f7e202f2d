/*
 * Reads a whole regular file whose size is within a caller's limit. open_regular refuses anything
 * other than a regular file before any read, the size is checked once against the limit, and then
 * exactly that many bytes are read from offset 0 into one string.
 */
#include "core/os/bounded_read.h"

#include <span>

#include <fmt/format.h>

#include "core/os/readable_file.h"

namespace nurvo::os {

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
    Result<ReadableFile> file = ReadableFile::open_regular(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    const Result<std::uint64_t> size = file->size();
    if (!size) {
        return fail(size.error());
    }
    if (*size > limit) {
        // The limit is rounded up to whole MiB for the message: a limit of 1.5 MiB reads "larger
        // than 2 MiB", and exactly 1 MiB reads 1.
        return fail(fmt::format("larger than {} MiB", (limit + mebibyte - 1) / mebibyte),
                    ErrorKind::invalid_input);
    }
    // The size read once: writers of these files replace them whole, never grow them in place.
    std::string content(static_cast<std::size_t>(*size), '\0');
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(content.data()),
                                        content.size());
    // read_exact_at fills the whole span, so the string has exactly the size checked above.
    if (Result<void> read = file->read_exact_at(0, bytes); !read) {
        return fail(std::move(read.error()));
    }
    return content;
}

}  // namespace nurvo::os
