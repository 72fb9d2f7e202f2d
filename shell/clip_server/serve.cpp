/*
 * Answers media requests: serve_media answers OPTIONS with a preflight before any path check,
 * percent-decodes the path, drops a range holding bytes outside visible ASCII, and hands "/clip/"
 * and "/thumb/" paths to their handlers, anything else to a 404. Clips are read through the
 * lookup's reader into the recycled storage buffer, whole or by range; thumbnails are read whole.
 * Every answer carries the pages' origin as its allow-origin and nosniff.
 */
#include "shell/clip_server/serve.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/library/thumbs.h"
#include "core/os/readable_file.h"
#include "shell/clip_server/percent.h"
#include "shell/clip_server/range.h"

namespace nurvo::media_serving {
namespace {

constexpr std::string_view clip_prefix = "/clip/";
constexpr std::string_view thumb_prefix = "/thumb/";

class FileClipReader final : public ClipReader {
  public:
    explicit FileClipReader(os::ReadableFile file) : file_(std::move(file)) {}
    Result<std::uint64_t> size() override { return file_.size(); }
    // Asks for exactly the span's length starting at `offset`.
    Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        return file_.read_exact_at(offset, bytes);
    }

  private:
    os::ReadableFile file_;
};

// Bytes 0x20 to 0x7E and tab only; anything else makes the header count as absent.
bool is_visible_text(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// A CORS preflight answer: 204 with no body, allowing the range header and the three methods
// served.
MediaResponse preflight(std::string_view origin) {
    return {204,
            {{"access-control-allow-origin", std::string(origin)},
             {"x-content-type-options", "nosniff"},
             {"access-control-allow-headers", "range"},
             {"access-control-allow-methods", "GET, HEAD, OPTIONS"}},
            {}};
}

MediaResponse unsatisfiable(std::uint64_t size, std::string_view origin) {
    return {416,
            {{"content-range", fmt::format("bytes */{}", size)},
             {"access-control-allow-origin", std::string(origin)},
             {"x-content-type-options", "nosniff"}},
            {}};
}

MediaResponse serve_clip(const MediaLookup& lookup, std::string_view id,
                         const std::optional<std::string>& range, std::string_view origin,
                         std::vector<std::uint8_t> storage) {
    auto path = lookup.clip_path(id);
    if (!path) {
        return static_response(404, path.error().message, origin);
    }
    auto reader = lookup.open_clip(*path);
    if (!reader) {
        // Only a name that turned into a folder, device or pipe since the lookup lands here.
        return static_response(404,
                               reader.error().kind == ErrorKind::invalid_input
                                   ? fmt::format("clip not found: {}", id)
                                   : reader.error().message,
                               origin);
    }
    // An unreadable size is a failure, not an empty clip.
    const auto size = (*reader)->size();
    if (!size) {
        return static_response(500, size.error().message, origin);
    }
    const RangeAnswer wanted =
        parse_range(range ? std::optional<std::string_view>(*range) : std::nullopt, *size);
    if (std::holds_alternative<Unsatisfiable>(wanted)) {
        return unsatisfiable(*size, origin);
    }
    // A ranged request takes the parsed range as a 206. Without a range, a clip over
    // whole_file_limit gets its first range_limit bytes as a 206, e.g. 20,000,000 bytes gives
    // "bytes 0-4194303/20000000"; otherwise the whole clip goes as a 200. An empty clip only
    // reaches the last case, since any range on it is unsatisfiable, and gets 200 with no body.
    ByteRange served{0, *size == 0 ? 0 : *size - 1};
    bool partial = true;
    if (const auto* asked = std::get_if<ByteRange>(&wanted)) {
        served = *asked;
    } else if (*size > whole_file_limit) {
        served.last = range_limit - 1;
    } else {
        partial = false;
    }
    // first and last are both inclusive, hence the +1; the empty clip is the only case with length
    // 0.
    const std::uint64_t length = *size == 0 ? 0 : served.last - served.first + 1;
    MediaResponse answer;
    // clear keeps the buffer's capacity, so a length within it needs no new allocation; resize
    // then sets how many bytes read_at must fill.
    answer.body = std::move(storage);
    answer.body.clear();
    answer.body.resize(static_cast<std::size_t>(length));
    if (auto read = (*reader)->read_at(served.first, answer.body); !read) {
        return static_response(500, read.error().message, origin);
    }
    answer.status = partial ? 206 : 200;
    answer.headers = {{"content-type", "video/mp4"},
                      {"accept-ranges", "bytes"},
                      {"content-length", std::to_string(length)},
                      {"cache-control", "no-cache"},
                      {"access-control-allow-origin", std::string(origin)},
                      {"x-content-type-options", "nosniff"}};
    if (partial) {
        answer.headers.emplace_back(
            "content-range", fmt::format("bytes {}-{}/{}", served.first, served.last, *size));
    }
    return answer;
}

MediaResponse serve_thumb(const MediaLookup& lookup, std::string_view key,
                          std::string_view origin) {
    const auto path = lookup.thumb_path(key);
    if (!path) {
        return static_response(404, no_thumbnail_text, origin);
    }
    auto file = os::ReadableFile::open_regular(*path);
    // A file that failed to open gets size 0 only so `size` exists for the next check, where !file
    // already sends it to 404.
    const auto size = file ? file->size() : Result<std::uint64_t>(0);
    // The store never writes more than its limit: a larger file is none of its thumbnails.
    if (!file || !size || *size > library::max_thumb_bytes) {
        return static_response(404, no_thumbnail_text, origin);
    }
    // The one-year immutable cache (31,536,000 s) is given to thumbnails only; clips are sent with
    // no-cache.
    MediaResponse answer{200,
                         {{"content-type", "image/jpeg"},
                          {"cache-control", "max-age=31536000, immutable"},
                          {"access-control-allow-origin", std::string(origin)},
                          {"x-content-type-options", "nosniff"}},
                         std::vector<std::uint8_t>(static_cast<std::size_t>(*size))};
    // A failed read is answered 404 like a missing thumbnail, not 500.
    if (!file->read_exact_at(0, answer.body)) {
        return static_response(404, no_thumbnail_text, origin);
    }
    return answer;
}

}  // namespace

std::string uri_path(std::string_view uri) {
    if (const std::size_t scheme = uri.find("://");
        scheme != std::string_view::npos && uri.find_first_of("/?#") > scheme) {
        uri.remove_prefix(scheme + 3);
        const std::size_t path = uri.find_first_of("/?#");
        uri.remove_prefix(path == std::string_view::npos ? uri.size() : path);
    }
    uri = uri.substr(0, uri.find_first_of("?#"));
    return uri.empty() ? std::string("/") : std::string(uri);
}

// Names match exactly, letter case included, unlike first_header; the answers built in this file
// use lower-case names.
const std::string* response_header(const MediaResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The open error is passed on unchanged, kind included, which serve_clip reads to choose its 404
// text.
Result<std::unique_ptr<ClipReader>> open_clip_file(const std::filesystem::path& path) {
    auto file = os::ReadableFile::open_regular(path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    return std::make_unique<FileClipReader>(std::move(*file));
}

// The message becomes the plain-text body.
MediaResponse static_response(int status, std::string_view message, std::string_view origin) {
    return {status,
            {{"content-type", "text/plain; charset=utf-8"},
             {"access-control-allow-origin", std::string(origin)},
             {"x-content-type-options", "nosniff"}},
            std::vector<std::uint8_t>(message.begin(), message.end())};
}

MediaResponse serve_media(const MediaLookup& lookup, const MediaRequest& request,
                          std::string_view origin, std::vector<std::uint8_t> storage) {
    if (request.method == "OPTIONS") {
        return preflight(origin);
    }
    // Decoding comes before the prefix checks, so "%2Fclip%2Fa" also reaches serve_clip, and a
    // clip id may hold any decoded character, '/' included. An empty path counts as "/", which
    // matches neither prefix and gets 404.
    const auto path = percent_decode(request.path.empty() ? "/" : request.path);
    if (!path) {
        return static_response(400, path.error().message, origin);
    }
    std::optional<std::string> range = request.range;
    // A range with control or non-ASCII bytes counts as absent, so the clip is served as without
    // one.
    if (range && !is_visible_text(*range)) {
        range.reset();
    }
    const std::string_view decoded = *path;
    if (decoded.starts_with(clip_prefix)) {
        return serve_clip(lookup, decoded.substr(clip_prefix.size()), range, origin,
                          std::move(storage));
    }
    if (decoded.starts_with(thumb_prefix)) {
        return serve_thumb(lookup, decoded.substr(thumb_prefix.size()), origin);
    }
    return static_response(404, unknown_path_text, origin);
}

}  // namespace nurvo::media_serving
