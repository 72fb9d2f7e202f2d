#pragma once
// The library store of one clips folder: its "library.json" loaded on first use, saved whole
// after every change, and the operations that change favourites, collections, markers and ids.
// No lock of its own: the owner keeps it behind one mutex and calls everything with it held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/library/listing.h"
#include "core/library/scan.h"
#include "core/library/state.h"
#include "core/support/result.h"

namespace nurvo::library {

inline constexpr std::string_view log_target = "nurvo_core::library";
inline constexpr std::string_view library_file_name = "library.json";

enum class Change { add, remove };

class Library {
  public:
    explicit Library(std::filesystem::path clips_folder);

    const std::filesystem::path& clips_folder() const noexcept { return folder_; }
    std::filesystem::path file_path() const;

    // Raised by one for every stored change of favourites, collections, markers or clip ids,
    // just before the save (also when the save then fails).
    std::uint64_t change_count() const noexcept { return change_count_; }
    void count_change() noexcept { ++change_count_; }

    // The state, read from "library.json" on the first call. A missing file is an empty
    // library; an unparsable one is moved to "library.json.bad" with a warning. A file that
    // exists but cannot be read stays unloaded: the state handed out meanwhile is kept in
    // memory only, saves are refused, and the next call tries to read the file again.
    State& state();
    // Writes the state whole through "library.json.tmp", flushed to disk before the rename.
    // The error is the I/O error; callers word it.
    Result<void> save();

    // Adds (or removes) the valid clip ids among `ids` to the favourites; counts and saves
    // even when nothing changed.
    Result<void> set_favorite(const std::vector<std::string>& ids, Change change);
    Result<Collection> create_collection(std::string_view name,
                                         const std::vector<std::string>& ids);
    Result<Collection> rename_collection(std::string_view collection_id, std::string_view name);
    Result<void> delete_collection(std::string_view collection_id);
    Result<Collection> set_collection_clips(std::string_view collection_id,
                                            const std::vector<std::string>& ids, Change change);
    // Puts `new_id` into every collection that holds `source_id` (after an export made a new
    // clip from it). Saves only when something changed.
    Result<void> copy_collections(std::string_view source_id, std::string_view new_id);
    // Removes every trace of the ids (after their files were deleted). A failed save is only
    // logged.
    void forget_clips(const std::vector<std::string>& ids);
    // Moves favourite, collection membership, index entry and markers of a renamed clip file.
    Result<void> rename_clip(std::string_view old_id, std::string_view new_id);
    // Stores the marker times of a clip (sorted), or removes them when there are none.
    Result<void> set_markers(std::string_view id, std::vector<std::uint64_t> markers_ms);

    // The scanned files whose index entry is missing or names another size or last-write time.
    std::vector<ScanEntry> entries_to_probe(const std::vector<ScanEntry>& entries);
    // Stores the probe results in the index and builds the listing of `folder` from the scan.
    // An entry that changed since the probes were chosen (another listing or operation ran
    // meanwhile) is probed again with `reprobe`, without caching that result. Saves the index
    // when it changed; a failed save is only logged.
    Listing listing(const std::filesystem::path& folder, const FolderScan& scan,
                    std::vector<ProbedClip> probed, const ClipProber& reprobe);

  private:
    // Counts the change and saves, wording a failure for the user.
    Result<void> count_and_save();
    void try_load();

    std::filesystem::path folder_;
    std::uint64_t change_count_ = 0;
    std::optional<State> state_;
    // While the file cannot be read: the state handed out instead, and why.
    State unsaved_;
    std::string load_error_;
};

// Unix seconds of the system's UTC clock, rounded down; 0 before 1970.
std::int64_t now_unix_seconds() noexcept;

}  // namespace nurvo::library
