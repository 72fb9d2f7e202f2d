/*
 * Starts media serving on Linux: thumbnail addresses go under media_origin's "/thumb/" path, and
 * clips go through a loopback listener whose serve function looks up the clip library anew for
 * each request. If the listener cannot start, the failure is only logged and the returned serving
 * has thumbnail addresses alone, with no clip base or loopback origin.
 */
#include "shell/clip_server/serving.h"

#include "core/log/log.h"
#include "shell/clip_server/loopback.h"

namespace nurvo::media_serving {
namespace {

class LinuxServing final : public MediaServing {
  public:
    LinuxServing(MediaAddresses addresses, std::unique_ptr<LoopbackListener> listener)
        : addresses_(std::move(addresses)), listener_(std::move(listener)) {}
    const MediaAddresses& addresses() const noexcept override { return addresses_; }
    // Destroying the listener stops it, joining its threads.
    void stop() override { listener_.reset(); }

  private:
    MediaAddresses addresses_;
    std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace

std::shared_ptr<MediaServing> start_media_serving(LibraryLookup lookup, std::string pages_origin,
                                                  const std::string& media_origin) {
    MediaAddresses addresses;
    addresses.thumb_base = media_origin + "/thumb/";
    ListenerOptions options;
    options.origin = pages_origin;
    options.serve = [lookup = std::move(lookup), origin = pages_origin](
                        const MediaRequest& request, std::vector<std::uint8_t> storage) {
        // Runs on a connection's thread for every request; while there is no lookup or it gives no
        // library, the answer is 503 with starting_text, so clips asked for early fail without
        // blocking.
        const std::shared_ptr<service::library::ClipLibrary> clips = lookup ? lookup() : nullptr;
        if (!clips) {
            return static_response(503, starting_text, origin);
        }
        return serve_media(library_lookup(clips), request, origin, std::move(storage));
    };
    auto listener = LoopbackListener::start(std::move(options));
    if (!listener) {
        NURVO_LOG_WARN(media_log_target, "media listener: {}", listener.error().message);
        return std::make_shared<LinuxServing>(std::move(addresses), nullptr);
    }
    addresses.clip_base = (*listener)->clip_base();
    addresses.loopback_origin = (*listener)->origin();
    return std::make_shared<LinuxServing>(std::move(addresses), std::move(*listener));
}

}  // namespace nurvo::media_serving
