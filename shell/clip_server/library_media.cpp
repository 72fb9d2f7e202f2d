/*
 * Connects the clip library to media serving. library_lookup turns the library's clip and
 * thumbnail path queries into a MediaLookup. media_protocol fetches the library, answers 503 while
 * it is absent, and otherwise hands serve_media to the blocking-work spawner. Storing a thumbnail
 * is split into read_thumb_upload, which checks the request, and library_save_thumb_blocking,
 * which stores it; library_save_thumb chains the two and answers the key as a JSON string.
 */
#include "shell/clip_server/library_media.h"

#include <algorithm>

#include "core/json/writer.h"
#include "core/library/thumbs.h"
#include "shell/clip_server/percent.h"

namespace nurvo::media_serving {

MediaLookup library_lookup(std::shared_ptr<service::library::ClipLibrary> clips) {
    MediaLookup lookup;
    // Each lambda holds its own shared_ptr copy, so the library stays alive for as long as the
    // lookup does.
    lookup.clip_path = [clips](std::string_view id) { return clips->clip_path(id); };
    lookup.thumb_path = [clips](std::string_view key) { return clips->thumb_path(key); };
    return lookup;
}

void media_protocol(const LibraryLookup& lookup, const BlockingSpawner& spawn, std::string origin,
                    MediaRequest request, MediaResponder respond) {
    std::shared_ptr<service::library::ClipLibrary> clips = lookup ? lookup() : nullptr;
    if (!clips) {
        respond(static_response(503, starting_text, origin));
        return;
    }
    // The job and the abandoned callback share one responder, so whichever of them runs answers
    // through the same object.
    auto responder = std::make_shared<MediaResponder>(std::move(respond));
    spawn([clips = std::move(clips), origin, request = std::move(request),
           responder] { (*responder)(serve_media(library_lookup(clips), request, origin)); },
          [origin, responder](std::string_view why) {
              (*responder)(static_response(503, why, origin));
          });
}

Result<ThumbUpload> read_thumb_upload(const std::optional<std::string>& clip_id, bool json_body,
                                      std::span<const std::uint8_t> body) {
    // Only tab and bytes from 0x20 to 0x7E pass; any byte at or above 0x80 fails whether char is
    // signed or not, and an absent header fails too.
    const bool visible = clip_id && std::all_of(clip_id->begin(), clip_id->end(), [](char c) {
                             return c == '\t' || (c >= 0x20 && c <= 0x7E);
                         });
    if (!visible) {
        return fail("missing x-clip-id", ErrorKind::invalid_input);
    }
    auto id = percent_decode(*clip_id);
    if (!id) {
        return fail(std::move(id.error()));
    }
    // The body is checked after the id, so a request with both a bad id and a JSON body reports
    // the id.
    if (json_body) {
        return fail("expected raw JPEG bytes", ErrorKind::invalid_input);
    }
    // The body is copied, so the upload owns its bytes apart from the request buffer.
    return ThumbUpload{std::move(*id), std::vector<std::uint8_t>(body.begin(), body.end())};
}

Result<std::string> library_save_thumb_blocking(service::library::ClipLibrary& clips,
                                                std::string_view id,
                                                std::span<const std::uint8_t> jpeg) {
    return clips.save_thumbnail(id, jpeg);
}

Result<std::string> library_save_thumb(service::library::ClipLibrary& clips,
                                       const MediaHeaders& headers,
                                       std::span<const std::uint8_t> body) {
    const auto type = first_header(headers, "content-type");
    auto upload = read_thumb_upload(first_header(headers, "x-clip-id"),
                                    !type || type->starts_with("application/json"), body);
    if (!upload) {
        return fail(std::move(upload.error()));
    }
    auto key = library_save_thumb_blocking(clips, upload->id, upload->jpeg);
    if (!key) {
        return fail(std::move(key.error()));
    }
    std::string json;
    // For a key abc the answer is the JSON text "abc", quotes included.
    json::write_string(json, *key);
    return json;
}

}  // namespace nurvo::media_serving
