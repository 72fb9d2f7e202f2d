#pragma once
// Hot-key texts such as "Alt+F10": their parsed form, the rule of which shortcuts may be used,
// the canonical text written back into the settings, and the values that Windows' hot-key
// registration takes. Everything here is a pure function of its arguments.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/support/expected.h"

namespace nurvo::config {

// The bits are the Windows hot-key modifier flags.
enum class Modifier : std::uint8_t {
    alt = 0x01,
    ctrl = 0x02,
    shift = 0x04,
    win = 0x08,
};

// A set of modifier keys in one byte; the empty set is 0.
class Modifiers {
  public:
    constexpr Modifiers() noexcept = default;
    constexpr explicit Modifiers(std::uint8_t bits) noexcept : bits_(bits) {}
    constexpr Modifiers(Modifier modifier) noexcept  // NOLINT: a single modifier is a set
        : bits_(static_cast<std::uint8_t>(modifier)) {}

    constexpr std::uint8_t bits() const noexcept { return bits_; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr bool has(Modifier modifier) const noexcept {
        return (bits_ & static_cast<std::uint8_t>(modifier)) != 0;
    }
    constexpr Modifiers operator|(Modifiers other) const noexcept {
        return Modifiers(static_cast<std::uint8_t>(bits_ | other.bits_));
    }

    friend constexpr bool operator==(Modifiers, Modifiers) noexcept = default;

  private:
    std::uint8_t bits_ = 0;
};

constexpr Modifiers operator|(Modifier a, Modifier b) noexcept {
    return Modifiers(a) | b;
}

// Every modifier set: the four bits in all combinations.
inline constexpr unsigned modifier_set_count = 16;

// The one non-modifier key of a shortcut. `letter` and `punct` carry a character, `digit`,
// `function_key` and `numpad` a small number; the other kinds carry nothing.
class ShortcutKey {
  public:
    enum class Kind : std::uint8_t {
        letter,
        digit,
        function_key,
        numpad,
        space,
        tab,
        enter,
        esc,
        backspace,
        insert,
        delete_key,
        home,
        end,
        page_up,
        page_down,
        left,
        up,
        right,
        down,
        print_screen,
        pause,
        scroll_lock,
        punct,
    };
    static constexpr unsigned kind_count = 23;

    // The punctuation keys of a US layout, each its own canonical name.
    static constexpr std::string_view punct_characters = "',-./;=[\\]`";

    // The payload must be in range: 'A'..'Z'; 0..9; 1..24; 0..9; one of punct_characters.
    static constexpr ShortcutKey letter(char upper) noexcept {
        return ShortcutKey(Kind::letter, static_cast<std::uint8_t>(upper));
    }
    static constexpr ShortcutKey digit(std::uint8_t n) noexcept {
        return ShortcutKey(Kind::digit, n);
    }
    static constexpr ShortcutKey f(std::uint8_t n) noexcept {
        return ShortcutKey(Kind::function_key, n);
    }
    static constexpr ShortcutKey numpad(std::uint8_t n) noexcept {
        return ShortcutKey(Kind::numpad, n);
    }
    static constexpr ShortcutKey punct(char c) noexcept {
        return ShortcutKey(Kind::punct, static_cast<std::uint8_t>(c));
    }
    // A variant without payload (Space to ScrollLock).
    static constexpr ShortcutKey named(Kind kind) noexcept { return ShortcutKey(kind, 0); }

    constexpr Kind kind() const noexcept { return kind_; }
    // The number of a `digit`, `function_key` or `numpad`.
    constexpr std::uint8_t number() const noexcept { return payload_; }
    // The character of a `letter` or `punct`.
    constexpr char character() const noexcept { return static_cast<char>(payload_); }

    // The canonical name: "A", "7", "F10", "Num5", "PageUp", "\".
    std::string display() const;

    // The Windows virtual-key code of the key.
    constexpr std::uint32_t virtual_key_code() const noexcept;

    friend constexpr bool operator==(const ShortcutKey&, const ShortcutKey&) noexcept = default;

  private:
    constexpr ShortcutKey(Kind kind, std::uint8_t payload) noexcept
        : kind_(kind), payload_(payload) {}

    Kind kind_ = Kind::letter;
    std::uint8_t payload_ = 0;
};

class ShortcutError {
  public:
    enum class Kind : std::uint8_t {
        empty,
        unknown_key,
        no_key,
        two_keys,
        needs_modifier,
        reserved,
    };

    // Any kind but `unknown_key`, which is made with unknown_key().
    constexpr ShortcutError(Kind kind) noexcept : kind_(kind) {}  // NOLINT: a plain value
    static ShortcutError unknown_key(std::string piece) {
        ShortcutError error(Kind::unknown_key);
        error.piece_ = std::move(piece);
        return error;
    }

    Kind kind() const noexcept { return kind_; }
    // The offending piece of an `unknown_key`; empty otherwise.
    const std::string& piece() const noexcept { return piece_; }

    std::string display() const;

    friend bool operator==(const ShortcutError&, const ShortcutError&) = default;

  private:
    Kind kind_;
    std::string piece_;
};

// The two arguments of the Windows hot-key registration.
struct VirtualKey {
    std::uint32_t modifier_flags = 0;
    std::uint32_t key_code = 0;

    friend constexpr bool operator==(const VirtualKey&, const VirtualKey&) noexcept = default;
};

// Suppresses auto-repeat of a registered hot key.
inline constexpr std::uint32_t modifier_no_repeat = 0x4000;

struct Shortcut {
    ShortcutKey key;
    Modifiers modifiers;

    // Nothing when allowed, else NeedsModifier or Reserved.
    tl::expected<void, ShortcutError> check_allowed() const;

    // Modifiers in the order Ctrl, Alt, Shift, Win, each followed by "+", then the key's name.
    std::string display() const;

    constexpr VirtualKey to_virtual_key() const noexcept {
        return VirtualKey{modifier_no_repeat + modifiers.bits(), key.virtual_key_code()};
    }

    friend constexpr bool operator==(const Shortcut&, const Shortcut&) noexcept = default;
};

// Parses a hot-key text; the first failing piece decides the error (`empty`, `unknown_key`,
// `no_key` or `two_keys`). Does not apply the allowed-shortcut rule.
tl::expected<Shortcut, ShortcutError> parse_shortcut(std::string_view text);

constexpr std::uint32_t ShortcutKey::virtual_key_code() const noexcept {
    switch (kind_) {
        case Kind::letter:
            return payload_;
        case Kind::digit:
            return 0x30u + payload_;
        case Kind::function_key:
            return 0x6Fu + payload_;
        case Kind::numpad:
            return 0x60u + payload_;
        case Kind::space:
            return 0x20;
        case Kind::tab:
            return 0x09;
        case Kind::enter:
            return 0x0D;
        case Kind::esc:
            return 0x1B;
        case Kind::backspace:
            return 0x08;
        case Kind::insert:
            return 0x2D;
        case Kind::delete_key:
            return 0x2E;
        case Kind::home:
            return 0x24;
        case Kind::end:
            return 0x23;
        case Kind::page_up:
            return 0x21;
        case Kind::page_down:
            return 0x22;
        case Kind::left:
            return 0x25;
        case Kind::up:
            return 0x26;
        case Kind::right:
            return 0x27;
        case Kind::down:
            return 0x28;
        case Kind::print_screen:
            return 0x2C;
        case Kind::pause:
            return 0x13;
        case Kind::scroll_lock:
            return 0x91;
        case Kind::punct:
            switch (static_cast<char>(payload_)) {
                case ',':
                    return 0xBC;
                case '-':
                    return 0xBD;
                case '.':
                    return 0xBE;
                case '/':
                    return 0xBF;
                case ';':
                    return 0xBA;
                case '\'':
                    return 0xDE;
                case '=':
                    return 0xBB;
                case '[':
                    return 0xDB;
                case '\\':
                    return 0xDC;
                case ']':
                    return 0xDD;
                case '`':
                    return 0xC0;
                default:
                    return 0;
            }
    }
    return 0;
}

}  // namespace nurvo::config
