/*
 * Holds the platform-neutral halves of AppendFile, OutputFile and the whole-file helpers. Each one
 * passes the work to native:: functions on its FileHandle. write_all goes through write_fully,
 * which feeds parts to native::write_some until all bytes are written. read_file reads into a
 * fixed buffer until a read returns 0. write_file_durably runs create, write, sync and close in
 * that order and stops at the first failure.
 */
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/native_file.h"
#include "core/os/write_fully.h"

namespace nurvo::os {

namespace {

// The bytes are reinterpreted as chars, with the same length, because native::write_some takes
// chars.
std::span<const char> chars_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    // The opened handle is wrapped in an AppendFile; a failed open passes its error through.
    return native::open_file(path, native::OpenMode::append).map([](FileHandle file) {
        return AppendFile(std::move(file));
    });
}

bool AppendFile::is_open() const noexcept {
    return file_.is_open();
}

Result<std::uint64_t> AppendFile::size() const {
    return native::size_of(file_);
}

Result<void> AppendFile::write_all(std::string_view bytes) {
    return write_fully(
        bytes, [this](std::span<const char> part) { return native::write_some(file_, part); });
}

void AppendFile::close() noexcept {
    file_.reset();
}

Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
    return native::open_file(path, native::OpenMode::create).map([](FileHandle file) {
        return OutputFile(std::move(file));
    });
}

Result<OutputFile> OutputFile::create_new(const std::filesystem::path& path) {
    return native::open_file(path, native::OpenMode::create_new).map([](FileHandle file) {
        return OutputFile(std::move(file));
    });
}

Result<OutputFile> OutputFile::open_existing(const std::filesystem::path& path) {
    return native::open_file(path, native::OpenMode::truncate_existing).map([](FileHandle file) {
        return OutputFile(std::move(file));
    });
}

bool OutputFile::is_open() const noexcept {
    return file_.is_open();
}

std::optional<std::filesystem::path> OutputFile::current_path() const {
    return native::current_path(file_);
}

Result<void> OutputFile::write_all(std::span<const std::uint8_t> bytes) {
    return write_fully(chars_of(bytes), [this](std::span<const char> part) {
        return native::write_some(file_, part);
    });
}

// The handle's own close result is returned, and the handle is gone whether or not the close
// succeeded.
Result<void> OutputFile::close() {
    return file_.close();
}

Result<std::string> read_file(const std::filesystem::path& path) {
    Result<FileHandle> file = native::open_file(path, native::OpenMode::read);
    if (!file) {
        return fail(std::move(file.error()));
    }
    std::string content;
    // One 64 KiB buffer is reused for every read. A 100000-byte file takes reads of 65536, 34464
    // and 0 bytes, and the 0 ends the loop.
    std::array<char, 65536> buffer{};
    for (;;) {
        Result<std::size_t> got = native::read_some(*file, buffer);
        if (!got) {
            return fail(std::move(got.error()));
        }
        if (*got == 0) {
            return content;
        }
        // Only the bytes this read returned are appended, not the whole buffer.
        content.append(buffer.data(), *got);
    }
}

Result<void> make_directories(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports failure without throwing. A folder that already exists is
    // not an error.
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
    // This is the inverse of chars_of: the same bytes seen as uint8_t for OutputFile::write_all.
    const std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size());
    if (Result<void> written = file->write_all(content); !written) {
        // An early return drops the OutputFile, which closes it without reporting. The caller sees
        // only the first error.
        return written;
    }
    // The sync comes before the close, so the content is on disk before the caller renames the
    // file into place.
    if (Result<void> synced = file->sync(); !synced) {
        return synced;
    }
    return file->close();
}

}  // namespace nurvo::os
