#pragma once
// What the user handed to the program and what it wrote itself: the clips folder last picked in
// the folder dialog, the paths offered by the file dialog or a drop, and the files exports
// wrote. Pages may import only offered paths, move the clips folder only to the picked one and
// copy, reveal or drag only exported files. Each part has a mutex of its own, held only while
// that part is read or changed; nothing touches the disk under a lock. Never saved.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "shell/grants/path_key.h"
#include "shell/grants/recent_paths.h"

namespace nurvo::grants {

class Grants {
  public:
    explicit Grants(PathRules rules = native_rules()) : rules_(rules) {}
    PathRules rules() const noexcept { return rules_; }

    // Offers each path, in order (a path offered again becomes the newest).
    void offer_paths(const std::vector<std::filesystem::path>& paths);
    bool is_offered(std::string_view text) const;

    // Replaces the granted clips folder.
    void grant_clips_folder(const std::filesystem::path& folder);
    // False when no folder was granted.
    bool matches_clips_folder(std::string_view text) const;

    void record_exported(std::string_view text);
    // The path made from `text` when an export wrote it and it is still a regular file (not a
    // link) whose extension is mp4 in any case; else "not a file Nurvo exported: {}",
    // "not found: {}" or "not an MP4: {}" with `text`.
    Result<std::filesystem::path> check_exported(std::string_view text) const;

  private:
    PathRules rules_;
    mutable std::mutex clips_folder_mutex_;
    std::optional<PathKey> clips_folder_;
    mutable std::mutex offered_mutex_;
    RecentPaths offered_;
    mutable std::mutex exported_mutex_;
    RecentPaths exported_;
};

// Whether the file name's extension (after its last ".", where a name whose only "." leads has
// none) is mp4 in any ASCII case.
bool has_mp4_extension(const std::filesystem::path& path);

}  // namespace nurvo::grants
