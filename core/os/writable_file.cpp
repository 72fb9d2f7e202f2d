/*
 * Puts an OutputFile behind the WritableFile interface. DiskFile forwards every call to the file
 * it owns. as_writable wraps a file in one. create_disk_file creates the file at a path and wraps
 * it, passing any creation error back unchanged.
 */
#include "core/os/writable_file.h"

#include <utility>

#include "core/os/file.h"

namespace nurvo::os {

namespace {

class DiskFile final : public WritableFile {
  public:
    // Takes the file by move, so the wrapper is its only holder afterwards.
    explicit DiskFile(OutputFile file) noexcept : file_(std::move(file)) {}

    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        return file_.write_all(bytes);
    }
    Result<std::uint64_t> position() const override { return file_.position(); }
    Result<void> seek(std::uint64_t offset) override { return file_.seek(offset); }
    Result<void> truncate(std::uint64_t size) override { return file_.truncate(size); }
    Result<void> sync() override { return file_.sync(); }
    Result<void> start_writeback(std::uint64_t offset, std::uint64_t length) override {
        return file_.start_writeback(offset, length);
    }
    Result<void> close() override { return file_.close(); }
    std::optional<std::filesystem::path> current_path() const override {
        return file_.current_path();
    }

  private:
    OutputFile file_;
};

}  // namespace

std::unique_ptr<WritableFile> as_writable(OutputFile file) {
    return std::make_unique<DiskFile>(std::move(file));
}

Result<std::unique_ptr<WritableFile>> create_disk_file(const std::filesystem::path& path) {
    Result<OutputFile> file = OutputFile::create(path);
    // On failure the error is moved into the returned failure, and no wrapper is built.
    if (!file) {
        return fail(std::move(file.error()));
    }
    return as_writable(std::move(*file));
}

}  // namespace nurvo::os
