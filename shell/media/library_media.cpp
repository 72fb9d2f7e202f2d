/*
 * Bridges the pages' media requests and thumbnail uploads to the running service. media_protocol
 * answers 503 with starting_text while there is no service; otherwise it hands serve_media, fed by
 * daemon_lookup's clip and thumbnail paths, to the blocking spawner. A thumbnail upload first
 * passes read_thumb_upload's header and body checks. library_save_thumb_blocking then writes the
 * bytes, and library_save_thumb returns the saved key as JSON.
 */
#include "shell/media/library_media.h"

#include <algorithm>

#include "core/json/writer.h"
#include "core/library/thumbs.h"
#include "service/library_actions.h"
#include "shell/media/percent.h"

namespace nurvo::library {

MediaLookup daemon_lookup(std::shared_ptr<service::Daemon> daemon) {
    MediaLookup lookup;
    lookup.clip_path = [daemon](std::string_view id) {
        return service::library_actions::clip_path(*daemon, id);
    };
    lookup.thumb_path = [daemon](std::string_view key) {
        return service::library_actions::thumb_path(*daemon, key);
    };
    return lookup;
}

void media_protocol(const CoreLookup& core, const BlockingSpawner& spawn, std::string origin,
                    MediaRequest request, MediaResponder respond) {
    std::shared_ptr<service::Daemon> daemon = core ? core() : nullptr;
    if (!daemon) {
        respond(static_response(503, starting_text, origin));
        return;
    }
    // Both closures below share this one responder. Whether the work answers or the spawner
    // reports a failure reason, which goes out as a 503, the reply reaches the same caller.
    auto responder = std::make_shared<MediaResponder>(std::move(respond));
    spawn(
        [daemon = std::move(daemon), origin, request = std::move(request), responder] {
            (*responder)(serve_media(daemon_lookup(daemon), request, origin));
        },
        [origin, responder](std::string_view why) {
            (*responder)(static_response(503, why, origin));
        });
}

Result<ThumbUpload> read_thumb_upload(const std::optional<std::string>& clip_id,
                                      bool json_body, std::span<const std::uint8_t> body) {
    // An absent header, or one holding any byte other than tab and printable ASCII (a line feed,
    // say), is reported as missing before any decoding.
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
    // This is checked after the id, so a bad id is the error reported even when the body is JSON.
    if (json_body) {
        return fail("expected raw JPEG bytes", ErrorKind::invalid_input);
    }
    return ThumbUpload{std::move(*id), std::vector<std::uint8_t>(body.begin(), body.end())};
}

Result<std::string> library_save_thumb_blocking(service::Daemon& daemon, std::string_view id,
                                                std::span<const std::uint8_t> jpeg) {
    // The folder check takes and drops its own lock before the library's is taken.
    auto folder = service::library_actions::clips_dir_checked(daemon);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    auto store = daemon.library.lock();
    return save_thumbnail(*folder, store->clips_folder(), id, jpeg);
}

Result<std::string> library_save_thumb(service::Daemon& daemon, const MediaHeaders& headers,
                                       std::span<const std::uint8_t> body) {
    const auto type = first_header(headers, "content-type");
    // A request with no content-type at all counts as JSON here, so such an upload is refused with
    // "expected raw JPEG bytes".
    auto upload = read_thumb_upload(first_header(headers, "x-clip-id"),
                                    !type || type->starts_with("application/json"), body);
    if (!upload) {
        return fail(std::move(upload.error()));
    }
    auto key = library_save_thumb_blocking(daemon, upload->id, upload->jpeg);
    if (!key) {
        return fail(std::move(key.error()));
    }
    // The answer body is the saved key, written as a JSON string value.
    std::string json;
    json::write_string(json, *key);
    return json;
}

}  // namespace nurvo::library
