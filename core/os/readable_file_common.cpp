/*
 * Builds ReadableFile on the native layer, where opening, size and positioned reads pass straight
 * through. open_regular adds a check that the opened handle is a regular disk file. read_exact_at
 * repeats single reads until the span is full.
 */
#include <utility>

#include "core/os/native_file.h"
#include "core/os/readable_file.h"

namespace nurvo::os {

Error native::not_a_regular_file() {
    return Error{"not a regular file", ErrorKind::invalid_input};
}

Result<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
    return native::open_file(path, native::OpenMode::read).map([](FileHandle file) {
        return ReadableFile(std::move(file));
    });
}

Result<ReadableFile> ReadableFile::open_regular(const std::filesystem::path& path) {
    Result<FileHandle> file = native::open_file(path, native::OpenMode::read_regular);
    if (!file) {
        return fail(std::move(file.error()));
    }
    // The check runs on the opened handle rather than the path, so the file tested is the one
    // later read.
    Result<bool> regular = native::is_regular_disk_file(*file);
    if (!regular) {
        return fail(std::move(regular.error()));
    }
    if (!*regular) {
        return fail(native::not_a_regular_file());
    }
    return ReadableFile(std::move(*file));
}

bool ReadableFile::is_open() const noexcept {
    return file_.is_open();
}

Result<std::uint64_t> ReadableFile::size() const {
    return native::size_of(file_);
}

Result<void> ReadableFile::read_exact_at(std::uint64_t offset,
                                         std::span<std::uint8_t> bytes) const {
    while (!bytes.empty()) {
        Result<std::size_t> got = native::read_some_at(file_, offset, bytes);
        if (!got) {
            return fail(std::move(got.error()));
        }
        // A read that gives zero bytes before the span is full means the file ended early.
        if (*got == 0) {
            return fail(end_of_file_message);
        }
        // Both the span and the offset move by what was read: 100 bytes at offset 50, read as 60
        // then 40, finish at offset 150.
        bytes = bytes.subspan(*got);
        offset += *got;
    }
    return {};
}

Result<std::size_t> ReadableFile::read_some_at(std::uint64_t offset,
                                               std::span<std::uint8_t> bytes) const {
    return native::read_some_at(file_, offset, bytes);
}

void ReadableFile::close() noexcept {
    file_.reset();
}

}  // namespace nurvo::os
