#pragma once
// The media answers: clips ("/clip/{id}", with byte ranges) and cached thumbnails
// ("/thumb/{key}"), read through a lookup seam so the rules can be tested on any folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "shell/clip_server/media_http.h"

namespace nurvo::media_serving {

inline constexpr std::string_view starting_text = "starting";
inline constexpr std::string_view unknown_path_text = "unknown path";
inline constexpr std::string_view no_thumbnail_text = "no thumbnail";

// An open clip file.
class ClipReader {
  public:
    virtual ~ClipReader() = default;
    virtual Result<std::uint64_t> size() = 0;
    // Fills `bytes` from `offset`; a file that ends first fails.
    virtual Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) = 0;

  protected:
    ClipReader() = default;
    ClipReader(const ClipReader&) = default;
    ClipReader& operator=(const ClipReader&) = default;
};

// Opens a clip for reading, sharing read, write and delete with other openers. A folder,
// device, pipe or socket fails with ErrorKind::invalid_input; anything else with the system's
// text.
Result<std::unique_ptr<ClipReader>> open_clip_file(const std::filesystem::path& path);

// Where the answers find their files.
struct MediaLookup {
    // The clip file of an id, or the refusal's message.
    std::function<Result<std::filesystem::path>(std::string_view id)> clip_path;
    // The thumbnail file of a key, or nothing.
    std::function<std::optional<std::filesystem::path>(std::string_view key)> thumb_path;
    // Opens a clip (open_clip_file unless a test puts a failing reader in its place).
    std::function<Result<std::unique_ptr<ClipReader>>(const std::filesystem::path&)> open_clip =
        open_clip_file;
};

// A text answer: `status`, content type, `origin` as the one origin allowed to read it,
// nosniff, and `message` as the body.
MediaResponse static_response(int status, std::string_view message, std::string_view origin);

// The one answer to `request`. `origin` is the pages' origin, the only one allowed to read it.
// Every method but OPTIONS is answered as GET is. A clip's body is read into `storage` when it
// is large enough (a caller serving many ranges hands each answer's body back in).
MediaResponse serve_media(const MediaLookup& lookup, const MediaRequest& request,
                          std::string_view origin, std::vector<std::uint8_t> storage = {});

}  // namespace nurvo::media_serving
