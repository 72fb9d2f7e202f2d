#pragma once
// Records, in the data folder, of the files exports make outside the clips folder (an export to
// a file the user chose: its reserved "{output}.part" and the worker's temporaries beside it).
// A record is written to the disk before its reservation is created and removed once the export
// has ended, so the next start can find what a process killed outright left in a folder that
// the clips folder's tidy never looks at.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/result.h"

namespace nurvo::service::exporter {

// The records' folder inside the data folder.
inline constexpr const char* outside_records_folder = "export-reservations";

// One export's record; dropping it removes the record's file.
class OutsideRecord {
  public:
    OutsideRecord(OutsideRecord&& other) noexcept;
    OutsideRecord& operator=(OutsideRecord&& other) noexcept;
    OutsideRecord(const OutsideRecord&) = delete;
    OutsideRecord& operator=(const OutsideRecord&) = delete;
    ~OutsideRecord();

    // Adds the modification time of the reservation just created: a file that takes its name
    // later (the worker's result, renamed over it) is never older, a file of someone else's
    // that was there before always is.
    Result<void> note_created(std::int64_t modified_ms);

  private:
    friend class OutsideRecords;
    OutsideRecord(std::filesystem::path file, std::filesystem::path reservation) noexcept;
    void remove() noexcept;

    std::filesystem::path file_;
    std::filesystem::path reservation_;
};

// The records of one process, in its folder.
class OutsideRecords {
  public:
    // An empty folder keeps no records (tests that do not look at them).
    explicit OutsideRecords(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Writes the record of `reservation`, the file an export is about to create, to the disk.
    Result<OutsideRecord> write(const std::filesystem::path& reservation);

  private:
    const std::filesystem::path folder_;
    std::atomic<std::uint64_t> serial_{0};
};

// A record as the next start reads it.
struct FoundRecord {
    std::filesystem::path file;
    std::filesystem::path reservation;
    std::optional<std::int64_t> reserved_ms;  // none: written before the reservation existed
};

// The records in `folder`, sorted by file name. Unfinished writes of a record (a process ended
// while writing) are removed; a record that cannot be read is listed with an empty reservation.
std::vector<FoundRecord> find_outside_records(const std::filesystem::path& folder);

// The record's text and back; exposed for their tests.
std::string outside_record_text(const std::filesystem::path& reservation,
                                std::optional<std::int64_t> reserved_ms);
Result<FoundRecord> read_outside_record(std::string_view text);

}  // namespace nurvo::service::exporter
