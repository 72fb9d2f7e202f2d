#pragma once
// The settings in force while the recorder runs, and the file they are saved to.

#include <filesystem>
#include <mutex>
#include <utility>

#include "core/config/config.h"
#include "service/guarded.h"

namespace nurvo::service::settings {

class InForce {
  public:
    InForce(std::filesystem::path file, config::Config settings)
        : file_(std::move(file)), slot_(LockRank::settings, std::move(settings)) {}
    InForce(const InForce&) = delete;
    InForce& operator=(const InForce&) = delete;

    // A copy of the settings in force, taken under their lock.
    config::Config copy() { return slot_.copy(); }
    // The settings file that an apply saves to.
    const std::filesystem::path& file() const noexcept { return file_; }
    // Puts `next` in force; an apply does so while it holds one_apply_at_a_time().
    void put(config::Config next) { slot_.replace(std::move(next)); }
    // Held from reading the old settings to the end of an apply, so that two applies cannot save
    // in one order and put their settings in force in the other.
    std::unique_lock<RankedMutex> one_apply_at_a_time() { return std::unique_lock(apply_); }
    // The settings locked for a change in place, without the file (tests set values this way).
    Guarded<config::Config>::Locked lock() { return slot_.lock(); }
    template <class Use>
    auto with(Use&& use) {
        return slot_.with(std::forward<Use>(use));
    }

  private:
    const std::filesystem::path file_;
    Guarded<config::Config> slot_;
    RankedMutex apply_{LockRank::settings_apply};
};

}  // namespace nurvo::service::settings
