#pragma once
// The service's library: the store of the clips folder in effect, the folder a page or the pipe
// listed last and the last scan's log line, each behind a lock of its own; and the file
// operations on that folder (listing, the check that the folder a page shows is still the one
// in effect, clip and thumbnail paths, renaming, deleting and importing clips). Every operation
// runs on the caller's thread and takes the library's locks one at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library/library.h"
#include "core/support/result.h"
#include "ipc/wire/clip_entry.h"
#include "media/platform.h"
#include "service/clock.h"
#include "service/guarded.h"

namespace nurvo::service::library {

inline constexpr std::string_view log_target = "davive::library_actions";

inline constexpr std::string_view folder_changed_text =
    "the clips folder changed: refresh the Library and try again";

struct DeleteOutcome {
    std::vector<std::string> deleted;                         // in request order
    std::vector<std::pair<std::string, std::string>> failed;  // (id, why)
};

struct ImportOutcome {
    std::vector<std::string> imported;                         // ids, in request order
    std::vector<std::pair<std::string, std::string>> skipped;  // (path as given, why)
};

// The store's folder before and after a change of the clips folder in effect.
struct FolderChange {
    std::filesystem::path now;
    std::filesystem::path was;
};

// What the library reads of the rest of the service.
struct LibrarySources {
    std::shared_ptr<const media::Platform> platform;
    std::shared_ptr<Clock> clock;
    // The configured clips folder (storage.clips_dir), read afresh on every call.
    std::function<std::optional<std::string>()> configured_folder;
};

class ClipLibrary {
  public:
    explicit ClipLibrary(LibrarySources sources);
    ClipLibrary(const ClipLibrary&) = delete;
    ClipLibrary& operator=(const ClipLibrary&) = delete;

    // The platform the library opens, reveals and copies clips with.
    const media::Platform& platform() const noexcept { return *sources_.platform; }

    // The clips folder in effect: the configured one when usable, else the default one when
    // usable, else "Clips" in the data folder.
    std::filesystem::path clips_dir() const;
    // The clips folder in effect, unless a page listed another one since: then the refresh text.
    Result<std::filesystem::path> clips_dir_checked();
    // The folder listed last, if any.
    std::optional<std::filesystem::path> listed_folder();
    // Notes `folder` as the one listed last (a listing does so itself).
    void mark_listed(std::filesystem::path folder);

    // The existing clip file `id` of the checked clips folder.
    Result<std::filesystem::path> clip_path(std::string_view id);
    // The cached picture named `key` in the store's folder; no folder check.
    std::optional<std::filesystem::path> thumb_path(std::string_view key);
    // Stores a page's thumbnail of clip `id` in the checked clips folder; its cache key.
    Result<std::string> save_thumbnail(std::string_view id, std::span<const std::uint8_t> jpeg);

    // The listing of the clips folder in effect; problems are described in its scan report.
    nurvo::library::Listing list();
    // The pipe's "list_clips" answer (clip_listing.h); the folder becomes the listed one.
    std::vector<ipc::ClipEntry> list_clips();
    // The stamp a page compares to learn whether its listing is out of date.
    std::uint64_t listing_stamp();

    // Gives clip `id` the file name `title`.mp4 (cleaned, never replacing another file) and
    // carries its favourite mark, collections, markers and index entry along.
    Result<nurvo::library::LibraryClip> rename(std::string_view id, std::string_view title);
    // Moves the clips to the recycle bin and forgets them in the store.
    DeleteOutcome delete_clips(const std::vector<std::string>& ids);
    // Copies MP4 files into the clips folder in effect (files already there are taken as they
    // are) and, when `collection` is not empty, adds them to that collection.
    ImportOutcome import(const std::vector<std::filesystem::path>& paths,
                         std::string_view collection);

    // The store's marks and collections (library.h has their rules).
    Result<void> set_favorite(const std::vector<std::string>& ids, nurvo::library::Change change);
    Result<nurvo::library::Collection> create_collection(std::string_view name,
                                                         const std::vector<std::string>& ids);
    Result<nurvo::library::Collection> rename_collection(std::string_view id,
                                                         std::string_view name);
    Result<void> delete_collection(std::string_view id);
    Result<nurvo::library::Collection> set_collection_clips(std::string_view id,
                                                            const std::vector<std::string>& ids,
                                                            nurvo::library::Change change);
    Result<void> copy_collections(std::string_view source_id, std::string_view new_id);
    Result<void> set_markers(std::string_view id, std::vector<std::uint64_t> markers_ms);
    // The folder the store belongs to.
    std::filesystem::path store_folder();
    // A copy of the store's state.
    nurvo::library::State state();
    std::uint64_t change_count();
    Result<void> save();

    // A store of its own for a new clips folder in effect (loaded on first use); the old one is
    // dropped without a save, since every change was saved as it was made. The change made, if
    // any. Every use of the store does the same first, so the store follows the folder in
    // effect whatever changed it: the settings, or a configured folder becoming usable again.
    std::optional<FolderChange> follow_clips_folder();

  private:
    void log_scan(const nurvo::library::ScanReport& report);
    // Replaces `store` by the store of `current` when it belongs to another folder (logged).
    static std::optional<FolderChange> follow(const std::filesystem::path& current,
                                              nurvo::library::Library& store);
    // The store, locked, after following the clips folder in effect (or `current`, when the
    // caller resolved it already).
    Guarded<nurvo::library::Library>::Locked store_in_effect();
    Guarded<nurvo::library::Library>::Locked store_in_effect(const std::filesystem::path& current);

    const LibrarySources sources_;
    Guarded<nurvo::library::Library> store_;
    Guarded<std::optional<std::filesystem::path>> listed_folder_;
    Guarded<std::string> last_scan_summary_;
};

}  // namespace nurvo::service::library
