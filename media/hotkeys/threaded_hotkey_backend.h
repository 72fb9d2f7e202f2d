#pragma once
// The hotkey backend of both platforms over a key grabber: one thread, "nurvo-hotkeys", grabs
// the requested shortcuts (ids 1, 2, …) and their variants (ids 256 on), answers the results
// once, then sends the action of every press until it is stopped or the action receiver is
// gone, and releases its grabs as it ends.

#include <functional>
#include <thread>
#include <vector>

#include "media/hotkeys/hotkey_backend.h"
#include "media/hotkeys/key_grabber.h"

namespace nurvo::hotkeys {

inline constexpr std::string_view hotkey_thread_name = "nurvo-hotkeys";

class ThreadedHotkeyBackend final : public HotkeyBackend {
  public:
    explicit ThreadedHotkeyBackend(KeyGrabberFactory factory) : factory_(std::move(factory)) {}
    ThreadedHotkeyBackend(const ThreadedHotkeyBackend&) = delete;
    ThreadedHotkeyBackend& operator=(const ThreadedHotkeyBackend&) = delete;
    ThreadedHotkeyBackend(ThreadedHotkeyBackend&&) = delete;
    ThreadedHotkeyBackend& operator=(ThreadedHotkeyBackend&&) = delete;
    ~ThreadedHotkeyBackend() override { stop(); }

    std::vector<HotkeyResult> register_hotkeys(std::vector<HotkeyRequest> requests,
                                               channel::Sender<HotkeyAction> actions) override;
    void stop() override;

  private:
    KeyGrabberFactory factory_;
    std::thread thread_;
    std::function<void()> wake_;  // the running thread's grabber's waker
};

}  // namespace nurvo::hotkeys
