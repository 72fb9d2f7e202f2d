#pragma once
// The service's global hotkeys: the registration of the configured shortcuts on the platform's
// backend, what each registration gave (as the status lists it) and the count of pauses that
// keeps a pause's timer from turning on hotkeys a later pause or resume has taken over.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel/channel.h"
#include "core/config/config.h"
#include "media/hotkeys/hotkey_backend.h"
#include "service/guarded.h"

namespace nurvo::service::hotkeys {

inline constexpr std::string_view log_target = "davive::hotkeys";

// The outcome of registering one hotkey, as the status lists it.
struct HotkeyStatus {
    std::string action;  // the settings key, such as "save_clip"
    std::string text;    // the shortcut, or why it is not registered
    bool registered = false;
};

// What the hotkeys use of the rest of the service.
struct HotkeySources {
    std::unique_ptr<nurvo::hotkeys::HotkeyBackend> backend;
    // Where pressed shortcuts go.
    channel::Sender<nurvo::hotkeys::HotkeyAction> sender;
    // The settings in force, read afresh on every registration.
    std::function<config::Config()> settings;
    bool production_flavour = false;  // no mark-moment key in production builds
};

class Hotkeys {
  public:
    explicit Hotkeys(HotkeySources sources);
    Hotkeys(const Hotkeys&) = delete;
    Hotkeys& operator=(const Hotkeys&) = delete;

    // Registers the configured hotkeys anew (the earlier registration is stopped first) and
    // replaces the results: unparsable texts first, then each registered shortcut.
    void register_all();
    // Stops every hotkey for a pause; the pause's generation, which its timer hands back.
    std::uint64_t pause();
    // Ends a pause: registers the hotkeys again.
    void resume();
    // The pause timer's end: registers the hotkeys again when no later pause or resume came
    // since the pause of `generation`; whether it did. Checked under the registration, which a
    // later pause takes before it stops the hotkeys.
    bool resume_unanswered(std::uint64_t generation);
    // Stops every hotkey without a pause (the backend's thread ends its part).
    void stop();

    // What the last registration gave.
    std::vector<HotkeyStatus> results();
    // The same, held locked: the status keeps it with the encoder plan and the last error.
    Guarded<std::vector<HotkeyStatus>>::Locked lock_results() { return results_.lock(); }
    // How many pauses and resumes there were.
    std::uint64_t pause_generation() const noexcept { return pause_generation_.load(); }

  private:
    // Registers on the backend, whose slot the caller holds.
    void register_on(nurvo::hotkeys::HotkeyBackend& backend);

    const channel::Sender<nurvo::hotkeys::HotkeyAction> sender_;
    const std::function<config::Config()> settings_;
    const bool production_flavour_;
    Guarded<std::unique_ptr<nurvo::hotkeys::HotkeyBackend>> backend_;
    Guarded<std::vector<HotkeyStatus>> results_;
    std::atomic<std::uint64_t> pause_generation_{0};
};

}  // namespace nurvo::service::hotkeys
