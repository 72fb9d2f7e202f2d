#pragma once
// The seam between the hotkey thread and the system: what one hotkey thread holds of the
// keyboard. A grabber is made, used and destroyed on its hotkey thread; only its waker is used
// from other threads.

#include <functional>
#include <memory>
#include <optional>

#include "core/config/shortcut.h"
#include "core/support/result.h"

namespace nurvo::hotkeys {

class KeyGrabber {
  public:
    // Releases every grab it holds.
    virtual ~KeyGrabber() = default;

    // Takes `shortcut` system-wide under `id`. The error's text says why not, in words that fit
    // inside the parentheses of "… is already used by another app (…)".
    virtual Result<void> grab(int id, const config::Shortcut& shortcut) = 0;

    // Waits for the next press of a grabbed shortcut and gives its id; none once the waker has
    // been called or the system's side is gone. A shortcut held down counts as one press.
    virtual std::optional<int> next_press() = 0;

    // What another thread calls to make next_press give none. It stays safe to call after the
    // grabber is gone.
    virtual std::function<void()> waker() = 0;

  protected:
    KeyGrabber() = default;
    KeyGrabber(const KeyGrabber&) = default;
    KeyGrabber& operator=(const KeyGrabber&) = default;
};

// Makes a grabber on the calling hotkey thread; none when the system cannot give one (the
// factory logs why), and then the thread ends without answering.
using KeyGrabberFactory = std::function<std::unique_ptr<KeyGrabber>()>;

}  // namespace nurvo::hotkeys
