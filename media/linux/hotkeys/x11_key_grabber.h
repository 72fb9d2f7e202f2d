#pragma once
// Global hotkeys on X11: passive key grabs on the root window through an XCB connection of the
// hotkey thread's own. Errors come back per request (BadAccess when another client holds the
// key), so no process-wide X error handler is involved.

#include <cstdint>
#include <optional>

#include "core/config/shortcut.h"
#include "media/hotkeys/key_grabber.h"

namespace nurvo::hotkeys {

// The keysym of a shortcut key (letters as their lower-case keysyms).
std::uint32_t x11_keysym(const config::ShortcutKey& key) noexcept;

// The core modifier mask of a modifier set: Alt → Mod1, Ctrl → Control, Shift → Shift,
// Win → Mod4.
std::uint16_t x11_modifier_mask(config::Modifiers modifiers) noexcept;

// The name of a core X error code ("BadAccess"), or "error {code}".
std::string x11_error_name(std::uint8_t code);

// Makes a grabber on $DISPLAY. Without a display it logs "hotkeys: cannot open the X display …"
// and gives none.
KeyGrabberFactory x11_key_grabber_factory();

}  // namespace nurvo::hotkeys
