#pragma once
// The media answers and the thumbnail store over the recording service: its lookups (clips in
// the checked clips folder, thumbnails in the library store's folder), the scheme's hand-off to
// the blocking-work pool, and both halves of storing a page-made thumbnail.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "service/library/clip_library.h"
#include "shell/clip_server/serve.h"

namespace nurvo::media_serving {

// The service's lookups; each holds the service's locks only while it runs.
MediaLookup library_lookup(std::shared_ptr<service::library::ClipLibrary> clips);

using MediaResponder = std::function<void(MediaResponse)>;
// Runs `job` on the blocking-work pool, or calls `abandoned` with the reason it never will.
using BlockingSpawner = std::function<void(std::function<void()> job,
                                           std::function<void(std::string_view why)> abandoned)>;
// The recording service once set-up registered it; null before.
using LibraryLookup = std::function<std::shared_ptr<service::library::ClipLibrary>()>;

// On the web view's thread: 503 "starting" at once while the service is not registered, else
// one pool job that serves the request and answers `respond` once (503 with the pool's reason
// when the job never runs). Never reads a file itself.
void media_protocol(const LibraryLookup& lookup, const BlockingSpawner& spawn, std::string origin,
                    MediaRequest request, MediaResponder respond);

struct ThumbUpload {
    std::string id;
    std::vector<std::uint8_t> jpeg;
};

// The store's checks of a request, in their order: the `x-clip-id` value (absent, or a byte
// outside visible ASCII and tab: "missing x-clip-id"), its percent-decoding, then the body,
// which must be raw bytes ("expected raw JPEG bytes" for a JSON one).
Result<ThumbUpload> read_thumb_upload(const std::optional<std::string>& clip_id, bool json_body,
                                      std::span<const std::uint8_t> body);

// Stores `jpeg` as the thumbnail of clip `id` and answers its key: the clips folder is checked
// (its lock released), then under the library lock the picture is tested, the clip found, the
// key made and the file written through "{key}.jpg.tmp" and a replacing rename.
Result<std::string> library_save_thumb_blocking(service::library::ClipLibrary& clips,
                                                std::string_view id,
                                                std::span<const std::uint8_t> jpeg);

// The page command: a call's headers and raw body through both halves (the body counts as JSON
// when its content type is missing or application/json, as the window's calls mark it); the
// key as a JSON string.
Result<std::string> library_save_thumb(service::library::ClipLibrary& clips,
                                       const MediaHeaders& headers,
                                       std::span<const std::uint8_t> body);

}  // namespace nurvo::media_serving
