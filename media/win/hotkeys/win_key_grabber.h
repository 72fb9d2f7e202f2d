#pragma once
// Global hotkeys on Windows: RegisterHotKey without a window, so the hotkeys and their
// WM_HOTKEY messages belong to the hotkey thread itself.

#include "media/hotkeys/key_grabber.h"

namespace nurvo::hotkeys {

// Makes the hotkey thread's message queue first, so that a quit posted by the waker always
// finds one.
KeyGrabberFactory win_key_grabber_factory();

}  // namespace nurvo::hotkeys
