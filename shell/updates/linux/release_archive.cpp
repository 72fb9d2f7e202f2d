/*
 * Reads a release tar held in memory with libarchive and returns its programs. Every entry must be
 * a regular file whose path is exactly one of the fixed program names, and it may appear at most
 * once. Each entry is read into a slot parallel to `names`. The result is built in `names` order
 * whatever order the archive used, and reading fails if any slot stays empty.
 */
#include "shell/updates/linux/release_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/support/program_files.h"

namespace nurvo::updates {
namespace {

// The fixed program list and its order; `found` below has one slot per name at the same index.
constexpr std::array<std::string_view, 4> names{program_files::front, program_files::export_worker,
                                                program_files::reencode_worker,
                                                program_files::recorder};

struct ArchiveCloser {
    // The unique_ptr frees the reader on every return path below.
    void operator()(archive* reader) const noexcept { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

Error archive_error(archive* reader) {
    const char* text = archive_error_string(reader);
    return Error{fmt::format("the update's archive cannot be read: {}",
                             text != nullptr ? text : "unknown error")};
}

}  // namespace

std::span<const std::string_view> program_names() noexcept {
    return names;
}

Result<std::vector<ReleaseProgram>> read_release_archive(std::span<const std::uint8_t> archive) {
    ArchiveReader reader(archive_read_new());
    if (!reader) {
        return fail("the update's archive cannot be read: out of memory");
    }
    // Only the tar format is enabled, with no compression filter, so a compressed archive is
    // rejected.
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
        return fail(archive_error(reader.get()));
    }
    std::array<std::optional<std::vector<std::uint8_t>>, names.size()> found;
    archive_entry* entry = nullptr;
    int next = ARCHIVE_OK;
    while ((next = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        const char* raw_name = archive_entry_pathname(entry);
        // A missing path becomes empty, which matches no program name and is rejected below.
        const std::string_view name = raw_name != nullptr ? raw_name : "";
        const auto known = std::find(names.begin(), names.end(), name);
        // Names must match exactly, so "./nurvo" or a directory entry counts as an unexpected
        // entry.
        if (known == names.end() || archive_entry_filetype(entry) != AE_IFREG) {
            return fail(fmt::format("the update's archive holds an unexpected entry: {}", name));
        }
        auto& slot = found[static_cast<std::size_t>(known - names.begin())];
        if (slot) {
            return fail(fmt::format("the update's archive holds {} twice", name));
        }
        const la_int64_t size = archive_entry_size(entry);
        if (size < 0) {
            return fail(fmt::format("the update's archive gives no size for {}", name));
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::size_t read = 0;
        while (read < bytes.size()) {
            const la_ssize_t got =
                archive_read_data(reader.get(), bytes.data() + read, bytes.size() - read);
            // A negative result is a libarchive error; zero means the data ended before the
            // header's size, e.g. after 100 of 4096 bytes.
            if (got <= 0) {
                return fail(got < 0
                                ? archive_error(reader.get())
                                : Error{fmt::format("the update's archive ends inside {}", name)});
            }
            read += static_cast<std::size_t>(got);
        }
        slot = std::move(bytes);
    }
    // The header loop also stops on warnings or fatal errors, so only a clean end of archive
    // counts as success.
    if (next != ARCHIVE_EOF) {
        return fail(archive_error(reader.get()));
    }
    std::vector<ReleaseProgram> programs;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (!found[index]) {
            return fail(fmt::format("the update's archive lacks {}", names[index]));
        }
        programs.push_back(ReleaseProgram{std::string(names[index]), std::move(*found[index])});
    }
    return programs;
}

}  // namespace nurvo::updates
