#pragma once
// The loopback media listener (Linux): WebKitGTK plays no media from a custom scheme, so clips
// reach <video> over HTTP on 127.0.0.1, every address starting with a secret made at start.
// One thread accepts ("nurvo-media"); each connection has its own ("nurvo-media-N").
// Any local program can connect, so only connections that have shown the secret count toward
// max_connections (one more that shows it is closed at once); the others have a short time for
// their first head, at most max_unproven of them are kept (a new one closes the oldest), and
// their refused requests end them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/support/result.h"
#include "shell/clip_server/listener_rules.h"

namespace nurvo::media_serving {

inline constexpr std::string_view media_log_target = "Nurvo::media";

struct ListenerOptions {
    std::string origin;  // the pages' origin, the only one allowed to read the answers
    MediaServer serve;   // answers what passed the listener's own checks
    std::chrono::milliseconds head_timeout{10'000};  // for a request head to arrive whole
    std::chrono::milliseconds idle_timeout{30'000};  // between requests of one connection
    std::size_t max_connections = 16;                // of connections that have shown the secret
    // For the first head of a connection that has not shown the secret yet; a page's request
    // comes at once.
    std::chrono::milliseconds unproven_head_timeout{2'000};
    std::size_t max_unproven = 16;
};

class LoopbackListener {
  public:
    // Listens on 127.0.0.1 at a port the system picks; fails with the system's text.
    static Result<std::unique_ptr<LoopbackListener>> start(ListenerOptions options);
    // Stops: the listening socket is closed, connections are shut and their threads joined.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const noexcept;
    // "http://127.0.0.1:{port}": what the pages' policy names.
    std::string origin() const;
    // "http://127.0.0.1:{port}/{token}/clip/": a clip's address is this and its id,
    // percent-encoded.
    std::string clip_base() const;
    const std::string& token() const noexcept;

    class Impl;

  private:
    explicit LoopbackListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nurvo::media_serving
