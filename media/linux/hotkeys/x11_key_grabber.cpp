/*
 * Provides global hotkeys on X11: each shortcut becomes a passive key grab on the root window, for
 * every keycode that carries its keysym and every combination of CapsLock and NumLock. next_press
 * blocks in poll on both the X connection and an eventfd until a grabbed press arrives. A write to
 * the eventfd by the waker ends the wait instead. Repeated presses of a held key are dropped by
 * tracking held keycodes, helped by XKB's detectable auto-repeat. open_grabber builds the grabber,
 * and the free functions translate shortcut keys, modifiers and error codes into X terms.
 */
#include "media/linux/hotkeys/x11_key_grabber.h"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a member `explicit`, a C++ keyword; the header is C.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_member  // NOLINT(readability-identifier-naming)
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "media/linux/x11/connection.h"
#include "media/linux/x11/shared_display.h"

namespace nurvo::hotkeys {

namespace {

constexpr std::string_view log_target = "nurvo_media::linux::hotkeys";
using Kind = config::ShortcutKey::Kind;

// The modifier bits that take part in matching a press: the eight core modifiers.
constexpr std::uint16_t core_modifier_bits = 0xFF;

// An eventfd shared by the grabber and its waker, so the waker outlives the grabber safely.
class WakeFd {
  public:
    // On failure the eventfd call gives -1, which valid() reports and the destructor skips.
    WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    ~WakeFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool valid() const noexcept { return fd_ >= 0; }
    int fd() const noexcept { return fd_; }
    // Nothing reads the counter back, so after the first wake the fd stays readable, and every
    // later next_press returns none at once.
    void wake() const noexcept {
        const std::uint64_t one = 1;
        // A full counter still wakes the poller; nothing else can go wrong worth telling.
        (void)::write(fd_, &one, sizeof one);
    }

  private:
    int fd_;
};

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const noexcept { xcb_key_symbols_free(symbols); }
};

// The keycodes that carry `keysym` on the current keyboard map.
std::vector<xcb_keycode_t> keycodes_of(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::vector<xcb_keycode_t> codes;
    // The returned array ends with XCB_NO_SYMBOL and is freed by FreeDeleter. A null result,
    // meaning no keycode, leaves the list empty.
    const std::unique_ptr<xcb_keycode_t, x11::FreeDeleter> list(
        xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t* code = list.get(); code != nullptr && *code != XCB_NO_SYMBOL;
         ++code) {
        codes.push_back(*code);
    }
    return codes;
}

// The modifier bit that Num_Lock sets (Mod2 on most keyboards), or 0 when none does.
std::uint16_t num_lock_mask(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
    const std::vector<xcb_keycode_t> num_lock = keycodes_of(symbols, XK_Num_Lock);
    const auto mapping = x11::reply(connection, xcb_get_modifier_mapping_reply,
                                    xcb_get_modifier_mapping(connection));
    if (!mapping || num_lock.empty()) {
        return 0;
    }
    // The map has 8 rows (Shift, Lock, Control, Mod1 to Mod5), each with keycodes_per_modifier
    // slots, and 0 marks an unused slot. Num_Lock found in row 4 gives 1 << 4 = 0x10, which is
    // Mod2.
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int per_modifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < per_modifier; ++slot) {
            const xcb_keycode_t code = keycodes[modifier * per_modifier + slot];
            for (const xcb_keycode_t wanted : num_lock) {
                if (code != 0 && code == wanted) {
                    return static_cast<std::uint16_t>(1U << modifier);
                }
            }
        }
    }
    return 0;
}

// A held shortcut sends KeyPresses without KeyReleases between them once the server is told
// so; without XKB the held-key set alone cannot tell a repeat from a new press.
void ask_for_detectable_auto_repeat(xcb_connection_t* connection) {
    const auto used =
        x11::reply(connection, xcb_xkb_use_extension_reply,
                   xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION));
    // Failures are only logged; grabs still work, but then each auto-repeat arrives as a release
    // and press pair and counts as a new press.
    if (!used || used->supported == 0) {
        NURVO_LOG_WARN(log_target, "hotkeys: no XKB on this X server; a held shortcut repeats");
        return;
    }
    const auto flags = x11::reply(
        connection, xcb_xkb_per_client_flags_reply,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0));
    if (!flags) {
        NURVO_LOG_WARN(log_target,
                       "hotkeys: detectable auto-repeat refused; a held shortcut repeats");
    }
}

class X11KeyGrabber final : public KeyGrabber {
  public:
    struct Grab {
        // Shared by every keycode grabbed for one shortcut, so any of them reports the same id.
        int id = 0;
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;  // without the lock bits
    };

    X11KeyGrabber(std::unique_ptr<x11::Connection> connection,
                  std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols,
                  std::shared_ptr<const WakeFd> wake)
        : connection_(std::move(connection)),
          symbols_(std::move(symbols)),
          wake_(std::move(wake)),
          num_lock_(num_lock_mask(connection_->get(), symbols_.get())) {
        ask_for_detectable_auto_repeat(connection_->get());
    }
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    ~X11KeyGrabber() override {
        for (const Grab& grab : grabs_) {
            // Each lock variant was a separate grab, so each is released on its own.
            for (const std::uint16_t locks : lock_variants()) {
                xcb_ungrab_key(connection_->get(), grab.keycode, connection_->root(),
                               grab.modifiers | locks);
            }
        }
        // Sends the ungrabs before connection_ closes, which happens after this body runs.
        xcb_flush(connection_->get());
    }

    Result<void> grab(int id, const config::Shortcut& shortcut) override {
        const std::vector<xcb_keycode_t> codes =
            keycodes_of(symbols_.get(), x11_keysym(shortcut.key));
        if (codes.empty()) {
            return fail(fmt::format("no key for {} on this keyboard", shortcut.key.display()));
        }
        const std::uint16_t modifiers = x11_modifier_mask(shortcut.modifiers);
        // Records each grab the server accepted, so a failure can undo exactly those.
        std::vector<std::pair<xcb_keycode_t, std::uint16_t>> made;
        std::optional<std::uint8_t> refused;
        for (const xcb_keycode_t code : codes) {
            // Each lock variant is checked on its own, so a refusal comes back as its error.
            std::vector<std::pair<std::uint16_t, xcb_void_cookie_t>> cookies;
            for (const std::uint16_t locks : lock_variants()) {
                const auto mask = static_cast<std::uint16_t>(modifiers | locks);
                // For example, a shortcut whose keysym is on two keycodes, with four lock
                // variants, sends eight requests.
                cookies.emplace_back(
                    mask, xcb_grab_key_checked(connection_->get(), 1, connection_->root(), mask,
                                               code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            }
            for (const auto& [mask, cookie] : cookies) {
                const std::unique_ptr<xcb_generic_error_t, x11::FreeDeleter> error(
                    xcb_request_check(connection_->get(), cookie));
                if (error) {
                    // Keeps the first error code; later errors for the same keycode do not replace
                    // it.
                    refused = refused.value_or(error->error_code);
                } else {
                    made.emplace_back(code, mask);
                }
            }
            if (refused) {
                // Keycodes after the first refused one are not tried.
                break;
            }
        }
        if (refused || connection_->has_error()) {
            // Whatever part of this shortcut was taken is given back.
            for (const auto& [code, mask] : made) {
                xcb_ungrab_key(connection_->get(), code, connection_->root(), mask);
            }
            xcb_flush(connection_->get());
            return fail(refused ? "X error " + x11_error_name(*refused)
                                : std::string("the X connection broke"));
        }
        for (const xcb_keycode_t code : codes) {
            // Added only after every request succeeded, so grabs_ never holds part of a shortcut.
            grabs_.push_back(Grab{id, code, modifiers});
        }
        return {};
    }

    std::optional<int> next_press() override {
        xcb_connection_t* connection = connection_->get();
        for (;;) {
            // Events already read into XCB's buffer leave the socket empty, so they must be
            // drained before poll, or poll could sleep with a press waiting.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
                const std::unique_ptr<xcb_generic_event_t, x11::FreeDeleter> event(raw);
                if (const std::optional<int> id = handle(*event)) {
                    return id;
                }
            }
            if (connection_->has_error()) {
                return std::nullopt;
            }
            std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(connection), POLLIN, 0},
                                      pollfd{wake_->fd(), POLLIN, 0}};
            // An interrupted poll goes round the loop again; any other poll failure ends the wait.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                return std::nullopt;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return std::nullopt;
            }
        }
    }

    std::function<void()> waker() override {
        // The lambda holds its own shared_ptr, so it can be called after the grabber is gone.
        return [wake = wake_] { wake->wake(); };
    }

  private:
    // The four lock states a grab must cover: none, CapsLock, NumLock, both.
    std::vector<std::uint16_t> lock_variants() const {
        // With Num_Lock on Mod2 the variants are {0, 0x02, 0x10, 0x12}. Without Num_Lock, or when
        // it sits on the Lock bit itself, only {0, 0x02} remain.
        std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
        if (num_lock_ != 0 && num_lock_ != XCB_MOD_MASK_LOCK) {
            variants.push_back(num_lock_);
            variants.push_back(static_cast<std::uint16_t>(num_lock_ | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    std::optional<int> handle(const xcb_generic_event_t& event) {
        // The top bit marks events sent with SendEvent; clearing it treats them like the rest.
        const std::uint8_t type = event.response_type & 0x7F;
        if (type == XCB_KEY_RELEASE) {
            // A release frees the keycode, so its next press counts again.
            held_.erase(reinterpret_cast<const xcb_key_release_event_t&>(event).detail);
            return std::nullopt;
        }
        if (type != XCB_KEY_PRESS) {
            return std::nullopt;
        }
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        // With detectable auto-repeat a held key sends presses only: the first one counts.
        if (!held_.insert(press.detail).second) {
            return std::nullopt;
        }
        // Button bits above 0xFF and both lock bits are dropped. For example, Ctrl with NumLock on
        // gives 0x14, which becomes 0x04 and matches a grab for Ctrl alone.
        const std::uint16_t state = press.state & core_modifier_bits &
                                    static_cast<std::uint16_t>(~(XCB_MOD_MASK_LOCK | num_lock_));
        for (const Grab& grab : grabs_) {
            if (grab.keycode == press.detail && grab.modifiers == state) {
                return grab.id;
            }
        }
        return std::nullopt;
    }

    // First in, last out: writes to a server that has gone never end the process.
    x11::SigpipeGuard sigpipe_guard_;
    std::unique_ptr<x11::Connection> connection_;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols_;
    std::shared_ptr<const WakeFd> wake_;
    std::uint16_t num_lock_;
    std::vector<Grab> grabs_;
    // Keycodes pressed and not yet released, used to ignore repeated presses.
    std::set<xcb_keycode_t> held_;
};

std::unique_ptr<KeyGrabber> open_grabber() {
    // Read only for the warning text.
    const char* display = std::getenv("DISPLAY");
    const std::string name = display != nullptr ? display : "";
    int code = 0;
    std::unique_ptr<x11::Connection> connection = x11::Connection::open(nullptr, &code);
    if (!connection) {
        NURVO_LOG_WARN(log_target,
                       "hotkeys: cannot open the X display \"{}\" (XCB connection error {}); "
                       "global hotkeys are off",
                       name, code);
        return nullptr;
    }
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(
        xcb_key_symbols_alloc(connection->get()));
    // The grabber and every waker share the eventfd through this shared_ptr.
    auto wake = std::make_shared<const WakeFd>();
    if (!symbols || !wake->valid()) {
        NURVO_LOG_WARN(log_target,
                       "hotkeys: cannot set up the hotkey thread; global hotkeys are off");
        return nullptr;
    }
    return std::make_unique<X11KeyGrabber>(std::move(connection), std::move(symbols),
                                           std::move(wake));
}

}  // namespace

std::uint32_t x11_keysym(const config::ShortcutKey& key) noexcept {
    switch (key.kind()) {
        case Kind::letter:
            // Letters are taken as 'A' to 'Z' and map onto the lowercase keysyms, so 'C' gives
            // XK_a + 2 = XK_c.
            return XK_a + static_cast<std::uint32_t>(key.character() - 'A');
        case Kind::digit:
            return XK_0 + key.number();
        case Kind::function_key:
            // Function keys are numbered from 1, so F1 gives XK_F1.
            return XK_F1 + key.number() - 1U;
        case Kind::numpad:
            return XK_KP_0 + key.number();
        case Kind::space:
            return XK_space;
        case Kind::tab:
            return XK_Tab;
        case Kind::enter:
            return XK_Return;
        case Kind::esc:
            return XK_Escape;
        case Kind::backspace:
            return XK_BackSpace;
        case Kind::insert:
            return XK_Insert;
        case Kind::delete_key:
            return XK_Delete;
        case Kind::home:
            return XK_Home;
        case Kind::end:
            return XK_End;
        case Kind::page_up:
            return XK_Page_Up;
        case Kind::page_down:
            return XK_Page_Down;
        case Kind::left:
            return XK_Left;
        case Kind::up:
            return XK_Up;
        case Kind::right:
            return XK_Right;
        case Kind::down:
            return XK_Down;
        case Kind::print_screen:
            return XK_Print;
        case Kind::pause:
            return XK_Pause;
        case Kind::scroll_lock:
            return XK_Scroll_Lock;
        case Kind::punct:
            // The Latin-1 keysyms of the eleven punctuation keys are their ASCII codes.
            return static_cast<std::uint8_t>(key.character());
    }
    // Reached only for a value outside the listed kinds.
    return XK_VoidSymbol;
}

std::uint16_t x11_modifier_mask(config::Modifiers modifiers) noexcept {
    using config::Modifier;
    std::uint16_t mask = 0;
    if (modifiers.has(Modifier::alt)) {
        // Alt is taken as Mod1 and Win as Mod4. Ctrl+Alt, for example, gives 0x04 | 0x08 = 0x0C.
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers.has(Modifier::ctrl)) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers.has(Modifier::shift)) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers.has(Modifier::win)) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

std::string x11_error_name(std::uint8_t code) {
    static constexpr std::array<std::string_view, 18> names = {
        "",          "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
    // The table holds the core protocol errors 1 to 17, so 10 gives "BadAccess". Code 0 and codes
    // of 18 and above, such as extension errors, give "error N".
    if (code > 0 && code < names.size()) {
        return std::string(names[code]);
    }
    return fmt::format("error {}", code);
}

KeyGrabberFactory x11_key_grabber_factory() {
    // Each call of the factory opens its own X connection.
    return open_grabber;
}

}  // namespace nurvo::hotkeys
