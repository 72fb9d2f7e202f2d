#pragma once
// Filling a benchmark's replay ring the way a capture does: the scripted sources send their
// packets when capture starts, the pump files them into the ring, and the status tells when the
// ring has taken them in.

#include <chrono>
#include <cstdint>
#include <thread>

#include "ipc/wire/status.h"
#include "service/daemon.h"
#include "service/requests.h"

namespace nurvo::bench {

// Waits until the status shows at least `at_least` bytes buffered, unchanged for 100 ms (the pump
// has filed what it will); false after 60 s.
inline bool wait_until_buffered(service::Daemon& daemon, std::uint64_t at_least) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::uint64_t last = 0;
    auto settled_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t bytes = service::status(daemon).buffer_bytes;
        const auto now = std::chrono::steady_clock::now();
        if (bytes != last) {
            last = bytes;
            settled_since = now;
        } else if (bytes >= at_least && now - settled_since >= 100ms) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace nurvo::bench
