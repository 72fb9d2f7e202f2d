#pragma once
// What serves media to the window's pages, started before a window can be built and stopped at
// shutdown: the addresses the pages' host object offers and, on Linux, the loopback listener
// that plays clips (WebKitGTK plays no media from a custom scheme).

#include <memory>
#include <optional>
#include <string>

#include "shell/clip_server/library_media.h"

namespace nurvo::media_serving {

struct MediaAddresses {
    std::string clip_base;   // a clip's address is this and its id, percent-encoded; empty: none
    std::string thumb_base;  // likewise with a thumbnail's key
    std::optional<std::string> loopback_origin;  // what the pages' policy admits for media
};

class MediaServing {
  public:
    virtual ~MediaServing() = default;
    virtual const MediaAddresses& addresses() const noexcept = 0;
    // Stops serving: the listener's socket is closed, its connections shut, its threads joined.
    virtual void stop() = 0;

  protected:
    MediaServing() = default;
    MediaServing(const MediaServing&) = default;
    MediaServing& operator=(const MediaServing&) = default;
};

// `core` gives the recording service once set-up registered it (answers are 503 "starting"
// before); `pages_origin` is the only origin allowed to read the answers and `media_origin` the
// custom scheme's. On Linux a listener that cannot start logs "media listener: {}" at warning
// level and leaves clips without an address.
std::shared_ptr<MediaServing> start_media_serving(LibraryLookup lookup, std::string pages_origin,
                                                  const std::string& media_origin);

}  // namespace nurvo::media_serving
