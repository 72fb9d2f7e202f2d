#pragma once
// One connection to the PulseAudio server: a threaded main loop and its context, owned
// together. Every wait on the server is bounded (2 s); nothing here ever waits without limit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pulse/pulseaudio.h>

#include "core/support/result.h"

namespace nurvo::media {

// What the server says about one source or sink.
struct PulseDeviceInfo {
    std::string name;
    std::string description;
    std::optional<bool> muted;
    std::optional<std::uint32_t> volume_percent;
    pa_sample_spec sample_spec{};
    bool is_monitor = false;          // sources: the monitor of a sink
    std::string monitor_source_name;  // sinks: the name of their monitor source
};

struct PulseServerInfo {
    std::string default_sink;
    std::string default_source;
};

class PulseConnection {
  public:
    static constexpr std::chrono::milliseconds wait_limit{2000};

    // Connects without spawning a server; "PulseAudio: {reason}" when that fails.
    static Result<std::shared_ptr<PulseConnection>> connect();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;
    PulseConnection(PulseConnection&&) = delete;
    PulseConnection& operator=(PulseConnection&&) = delete;
    ~PulseConnection();

    // Holds the main loop's lock: every call on the context or a stream needs it.
    class Lock {
      public:
        explicit Lock(const PulseConnection& connection) : loop_(connection.loop_) {
            pa_threaded_mainloop_lock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }

      private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: waits until `done` holds, at most the wait limit; false on time-out.
    bool wait_until(const std::function<bool()>& done) const;

    pa_context* context() const noexcept { return context_; }
    // "PulseAudio: {the context's last error}".
    std::string error_text() const;
    bool usable() const;

    // Queries, each bounded by the wait limit; errors are "PulseAudio: …" texts, or
    // not_found for a name the server does not know.
    Result<PulseServerInfo> server_info() const;
    Result<PulseDeviceInfo> sink_info(const std::string& name) const;
    Result<PulseDeviceInfo> source_info(const std::string& name) const;

  private:
    PulseConnection() = default;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// A volume as percent of the normal volume, halves away from zero.
std::uint32_t pulse_volume_percent(const pa_cvolume& volume) noexcept;

}  // namespace nurvo::media
