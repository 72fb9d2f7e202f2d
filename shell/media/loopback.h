#pragma once
// The loopback media listener (Linux): WebKitGTK plays no media from a custom scheme, so clips
// reach <video> over HTTP on 127.0.0.1, every address starting with a secret made at start.
// One thread accepts ("nurvo-media"); each connection has its own ("nurvo-media-N"), at most
// max_connections of them; one more is closed at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/support/result.h"
#include "shell/media/listener_rules.h"

namespace nurvo::library {

inline constexpr std::string_view media_log_target = "Nurvo::media";

struct ListenerOptions {
    std::string origin;  // the pages' origin, the only one allowed to read the answers
    MediaServer serve;   // answers what passed the listener's own checks
    std::chrono::milliseconds head_timeout{10'000};  // for a request head to arrive whole
    std::chrono::milliseconds idle_timeout{30'000};  // between requests of one connection
    std::size_t max_connections = 16;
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

}  // namespace nurvo::library
