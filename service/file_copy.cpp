/*
 * Copies a regular file into an output that is already open. It uses chunks of at most 1 MiB and
 * one reused buffer, sized to the smaller of the file and a chunk. The stop callback is checked
 * before each chunk. The first open, size, read or write error is passed back unchanged.
 */
#include "service/file_copy.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/os/readable_file.h"

namespace nurvo::service {

namespace {
constexpr std::size_t copy_chunk_bytes = 1 << 20;
}

Result<std::uint64_t> copy_file_into(const std::filesystem::path& source, os::OutputFile& output,
                                     const std::function<bool()>& stopped) {
    auto input = os::ReadableFile::open_regular(source);
    if (!input) {
        return fail(std::move(input.error()));
    }
    auto size = input->size();
    if (!size) {
        return fail(std::move(size.error()));
    }
    // A zero-byte file gets an empty buffer and skips the loop, so the result is 0 and nothing is
    // written.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(*size, copy_chunk_bytes)));
    // The size is read once, so the loop copies exactly that many bytes; a 2.5 MiB file goes as 1
    // MiB, 1 MiB, then 0.5 MiB.
    for (std::uint64_t offset = 0; offset < *size;) {
        if (stopped && stopped()) {
            return fail("cancelled");
        }
        const auto chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(*size - offset, buffer.size()));
        const std::span<std::uint8_t> bytes(buffer.data(), chunk);
        if (auto read = input->read_exact_at(offset, bytes); !read) {
            return fail(std::move(read.error()));
        }
        if (auto written = output.write_all(bytes); !written) {
            return fail(std::move(written.error()));
        }
        offset += chunk;
    }
    return *size;
}

}  // namespace nurvo::service
