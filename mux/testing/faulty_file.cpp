/*
 * Wraps each disk file a test opens so that every call passes through to the real file, except
 * that a write crossing the plan's byte limit is cut short and failed as on a full disk, and
 * closing runs the plan's hook. faulty_files turns the plan into one read-only shared copy and
 * returns a creator that opens the disk file and wraps it. Every file made this way shares that
 * plan but keeps its own failed_ flag, so the "first overflow only" rule applies per file.
 */
#include "mux/testing/faulty_file.h"

#include <algorithm>
#include <utility>

namespace nurvo::mux_testing {

namespace {

class FaultyFile final : public os::WritableFile {
  public:
    FaultyFile(std::unique_ptr<os::WritableFile> file, std::filesystem::path path,
               std::shared_ptr<const FaultPlan> plan)
        : file_(std::move(file)), path_(std::move(path)), plan_(std::move(plan)) {}

    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        // The limit is checked against the file's current offset, not a running count of bytes
        // written, so a seek or truncate back below room_bytes makes room again.
        Result<std::uint64_t> at = file_->position();
        if (!at) {
            return fail(std::move(at.error()));
        }
        const bool may_fail = !failed_ || plan_->stays_full;
        // Example: room_bytes 100, position 90, a 30-byte write gives 120 > 100, so the first 10
        // bytes are written and the call fails; a later write at 100 goes through unless
        // stays_full holds.
        if (may_fail && plan_->room_bytes && *at + bytes.size() > *plan_->room_bytes) {
            failed_ = true;
            // Zero when the file already sits at or past the limit, so nothing of the write lands.
            const std::uint64_t fits = *plan_->room_bytes > *at ? *plan_->room_bytes - *at : 0;
            if (Result<void> part =
                    file_->write_all(bytes.first(std::min<std::uint64_t>(fits, bytes.size())));
                !part) {
                return part;
            }
            return fail("No space left on device (os error 28)");
        }
        return file_->write_all(bytes);
    }
    Result<std::uint64_t> position() const override { return file_->position(); }
    Result<void> seek(std::uint64_t offset) override { return file_->seek(offset); }
    Result<void> truncate(std::uint64_t size) override { return file_->truncate(size); }
    Result<void> sync() override { return file_->sync(); }
    Result<void> close() override {
        Result<void> closed = file_->close();
        // The hook runs even when the inner close failed, and that inner result is returned
        // unchanged.
        if (plan_->after_close) {
            plan_->after_close(path_);
        }
        return closed;
    }

  private:
    std::unique_ptr<os::WritableFile> file_;
    std::filesystem::path path_;
    std::shared_ptr<const FaultPlan> plan_;
    bool failed_ = false;
};

}  // namespace

os::FileCreator faulty_files(FaultPlan plan) {
    auto shared = std::make_shared<const FaultPlan>(std::move(plan));
    return
        [shared](const std::filesystem::path& path) -> Result<std::unique_ptr<os::WritableFile>> {
            Result<std::unique_ptr<os::WritableFile>> file = os::create_disk_file(path);
            if (!file) {
                return file;
            }
            return std::unique_ptr<os::WritableFile>(
                std::make_unique<FaultyFile>(std::move(*file), path, shared));
        };
}

}  // namespace nurvo::mux_testing
