#pragma once
// The shared update state: the before-exit action, the status, the pending update and the busy
// flag, each part behind its own mutex. Lock order: busy, then status; the pending mutex is never
// held with another. No lock is held across a network operation, an install or an emit.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/updates/manifest.h"
#include "shell/updates/self_updater.h"
#include "shell/updates/status.h"

namespace nurvo::updates {

// A downloaded, verified installer waiting for install.
struct PendingUpdate {
    Release release;
    std::vector<std::uint8_t> bytes;
};

struct UpdatesConfig {
    BeforeExit before_exit;
    std::shared_ptr<SelfUpdater> updater;  // none in a build without an update key
    std::string base;                      // the update server's origin, "https://host[:port]"
    bool has_key = false;
    std::string flavour_key;  // "production" or "dev"
};

class Updates {
  public:
    explicit Updates(UpdatesConfig config);

    const BeforeExit& before_exit() const noexcept { return config_.before_exit; }
    SelfUpdater* updater() const noexcept { return config_.updater.get(); }
    const std::string& base() const noexcept { return config_.base; }
    const std::string& flavour_key() const noexcept { return config_.flavour_key; }

    // The status as stored (`auto` as set at start).
    UpdateStatus stored_status() const;
    // Changes the status under its mutex.
    template <class Change>
    void change_status(Change&& change) {
        const std::lock_guard lock(status_mutex_);
        change(status_);
    }

    std::optional<PendingUpdate> take_pending();
    // Replaces any pending update.
    void put_pending(PendingUpdate update);
    bool has_pending() const;
    bool pending_version_is(const std::string& version) const;

    // Sets the busy flag; false (and `status_out` filled while the flag's mutex is held) when a
    // check already runs.
    bool begin_check(UpdateStatus& status_out);
    void end_check();

  private:
    UpdatesConfig config_;
    mutable std::mutex busy_mutex_;
    bool busy_ = false;
    mutable std::mutex status_mutex_;
    UpdateStatus status_;
    mutable std::mutex pending_mutex_;
    std::optional<PendingUpdate> pending_;
};

}  // namespace nurvo::updates
