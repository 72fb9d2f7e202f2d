/*
 * Turns hot-key text into a Shortcut and back, and decides which shortcuts may be used.
 * parse_shortcut splits the text on '+' and trims each piece. It matches each piece without regard
 * to ASCII case, first against the modifier names, then against key names, numbered keys and
 * single characters. It collects the modifiers into a set and allows at most one key.
 * check_allowed is a separate, later step that tests the parsed result against fixed rules and the
 * table of reserved combinations. The display functions give the canonical text that is written
 * back.
 */
#include "core/config/shortcut.h"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/config/os/reserved_shortcut_text.h"
#include "core/support/decimal.h"
#include "core/support/white_space.h"

namespace nurvo::config {
namespace {

using Kind = ShortcutKey::Kind;

// Subtracting 32 maps 'a'..'z' to 'A'..'Z', so 'f' (102) becomes 'F' (70); every other byte, UTF-8
// bytes included, is returned unchanged.
char ascii_upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Compares ignoring the letter case of ASCII letters only; every other byte must be equal.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper_name) noexcept {
    // Only `text` is upper-cased, so every table name must already be upper case or it can never
    // match.
    if (text.size() != upper_name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_upper(text[i]) != upper_name[i]) {
            return false;
        }
    }
    return true;
}

// The length check comes first, so substr never reads past the end of `text`.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view upper_name) noexcept {
    return text.size() >= upper_name.size() &&
           equals_ignoring_ascii_case(text.substr(0, upper_name.size()), upper_name);
}

struct NamedModifier {
    std::string_view name;
    Modifier modifier;
};

// Several spellings map to one modifier, and a whole piece must equal a name: "CTRLX" matches
// nothing here.
constexpr std::array<NamedModifier, 11> modifier_names = {{
    {"ALT", Modifier::alt},
    {"OPTION", Modifier::alt},
    {"CTRL", Modifier::ctrl},
    {"CTL", Modifier::ctrl},
    {"CONTROL", Modifier::ctrl},
    {"SHIFT", Modifier::shift},
    {"WIN", Modifier::win},
    {"WINDOWS", Modifier::win},
    {"CMD", Modifier::win},
    {"SUPER", Modifier::win},
    {"META", Modifier::win},
}};

struct NamedKey {
    std::string_view name;
    Kind kind;
};

// Keys with a number (F-keys, numpad) and single-character keys are not listed here; key_named
// handles them after this table.
constexpr std::array<NamedKey, 27> key_names = {{
    {"SPACE", Kind::space},
    {"TAB", Kind::tab},
    {"ENTER", Kind::enter},
    {"RETURN", Kind::enter},
    {"ESC", Kind::esc},
    {"ESCAPE", Kind::esc},
    {"BACKSPACE", Kind::backspace},
    {"INS", Kind::insert},
    {"INSERT", Kind::insert},
    {"DEL", Kind::delete_key},
    {"DELETE", Kind::delete_key},
    {"HOME", Kind::home},
    {"END", Kind::end},
    {"PGUP", Kind::page_up},
    {"PAGEUP", Kind::page_up},
    {"PGDN", Kind::page_down},
    {"PAGEDOWN", Kind::page_down},
    {"LEFT", Kind::left},
    {"UP", Kind::up},
    {"RIGHT", Kind::right},
    {"DOWN", Kind::down},
    {"PRTSC", Kind::print_screen},
    {"PRINT", Kind::print_screen},
    {"PRINTSCREEN", Kind::print_screen},
    {"PAUSE", Kind::pause},
    {"BREAK", Kind::pause},
    {"SCROLLLOCK", Kind::scroll_lock},
}};

// Canonical names of the variants without payload, indexed by kind.
constexpr std::array<std::string_view, ShortcutKey::kind_count> canonical_names = {
    "",           "",          "",       "",       "Space", "Tab",         "Enter",
    "Esc",        "Backspace", "Insert", "Delete", "Home",  "End",         "PageUp",
    "PageDown",   "Left",      "Up",     "Right",  "Down",  "PrintScreen", "Pause",
    "ScrollLock", "",
};

// parse_shortcut tries this before key_named, so a piece that names a modifier is never read as a
// key.
std::optional<Modifier> modifier_named(std::string_view piece) noexcept {
    for (const NamedModifier& entry : modifier_names) {
        if (equals_ignoring_ascii_case(piece, entry.name)) {
            return entry.modifier;
        }
    }
    return std::nullopt;
}

// One or more decimal digits (leading zeros allowed) whose value fits in a byte.
std::optional<std::uint8_t> small_number(std::string_view digits) noexcept {
    return parse_decimal<std::uint8_t>(digits);
}

std::optional<ShortcutKey> key_named(std::string_view piece) noexcept {
    for (const NamedKey& entry : key_names) {
        if (equals_ignoring_ascii_case(piece, entry.name)) {
            return ShortcutKey::named(entry.kind);
        }
    }
    // "NUMPAD7", then "NUM7"; a text that begins so names a numpad key or nothing.
    for (std::string_view prefix : {std::string_view("NUMPAD"), std::string_view("NUM")}) {
        if (starts_with_ignoring_ascii_case(piece, prefix)) {
            std::optional<std::uint8_t> n = small_number(piece.substr(prefix.size()));
            if (n && *n < 10) {
                return ShortcutKey::numpad(*n);
            }
            return std::nullopt;
        }
    }
    // "F10" gives n = 10 and ShortcutKey::f(10). A lone "F" is shorter than two characters, so it
    // falls through to the letter case. "F0" or "F25" return nothing and do not fall through.
    if (piece.size() > 1 && ascii_upper(piece.front()) == 'F') {
        std::optional<std::uint8_t> n = small_number(piece.substr(1));
        if (n && *n >= 1 && *n <= 24) {
            return ShortcutKey::f(*n);
        }
        return std::nullopt;
    }
    // Letters are stored upper-cased, so "a" and "A" give the same key and compare equal.
    if (piece.size() == 1) {
        const char c = piece.front();
        if (ascii_upper(c) >= 'A' && ascii_upper(c) <= 'Z') {
            return ShortcutKey::letter(ascii_upper(c));
        }
        if (c >= '0' && c <= '9') {
            return ShortcutKey::digit(static_cast<std::uint8_t>(c - '0'));
        }
        if (ShortcutKey::punct_characters.find(c) != std::string_view::npos) {
            return ShortcutKey::punct(c);
        }
    }
    return std::nullopt;
}

struct Reserved {
    Modifiers modifiers;
    ShortcutKey key;
};

// check_allowed compares the whole modifier set for equality, so Ctrl+Alt+Shift+Delete is not
// caught by the Ctrl+Alt+Delete entry.
constexpr std::array<Reserved, 12> reserved_shortcuts = {{
    {Modifier::alt, ShortcutKey::f(4)},
    {Modifier::alt, ShortcutKey::named(Kind::tab)},
    {Modifier::alt, ShortcutKey::named(Kind::enter)},
    {Modifier::alt, ShortcutKey::named(Kind::esc)},
    {Modifier::ctrl, ShortcutKey::named(Kind::esc)},
    {Modifier::ctrl | Modifier::shift, ShortcutKey::named(Kind::esc)},
    {Modifier::ctrl | Modifier::alt, ShortcutKey::named(Kind::delete_key)},
    {Modifier::win, ShortcutKey::letter('D')},
    {Modifier::win, ShortcutKey::letter('L')},
    {Modifier::win, ShortcutKey::letter('G')},
    {Modifier::win, ShortcutKey::named(Kind::tab)},
    {Modifier::alt | Modifier::win, ShortcutKey::letter('R')},
}};

}  // namespace

// Kinds without a payload are looked up in canonical_names by their enum value, so that array must
// follow the order of Kind: page_up is 13, and entry 13 is "PageUp".
std::string ShortcutKey::display() const {
    switch (kind_) {
        case Kind::letter:
        case Kind::punct:
            return std::string(1, character());
        case Kind::digit:
            return std::to_string(number());
        case Kind::function_key:
            return fmt::format("F{}", number());
        case Kind::numpad:
            return fmt::format("Num{}", number());
        default:
            return std::string(canonical_names[static_cast<std::size_t>(kind_)]);
    }
}

std::string ShortcutError::display() const {
    switch (kind_) {
        case Kind::empty:
            return "empty shortcut";
        case Kind::unknown_key:
            return fmt::format("unknown key '{}'", piece_);
        case Kind::no_key:
            return "a shortcut needs a key besides the modifiers";
        case Kind::two_keys:
            return "a shortcut can only have one non-modifier key";
        case Kind::needs_modifier:
            return "add Ctrl, Alt, Shift or Win to this key";
        case Kind::reserved:
            return std::string(reserved_shortcut_text);
    }
    return {};
}

// Checks run in order: F13 to F24 pass with any modifiers, even none. Without modifiers, only
// Pause and ScrollLock pass. Shift alone is allowed only before a function key, so Shift+F5 passes
// and Shift+A gets needs_modifier. The reserved table is checked last.
tl::expected<void, ShortcutError> Shortcut::check_allowed() const {
    if (key.kind() == Kind::function_key && key.number() >= 13) {
        return {};
    }
    if (modifiers.empty()) {
        if (key.kind() == Kind::pause || key.kind() == Kind::scroll_lock) {
            return {};
        }
        return tl::unexpected(ShortcutError(ShortcutError::Kind::needs_modifier));
    }
    if (modifiers == Modifiers(Modifier::shift) && key.kind() != Kind::function_key) {
        return tl::unexpected(ShortcutError(ShortcutError::Kind::needs_modifier));
    }
    // The test is exact equality of both modifiers and key, as in the table's rule above.
    for (const Reserved& reserved : reserved_shortcuts) {
        if (reserved.modifiers == modifiers && reserved.key == key) {
            return tl::unexpected(ShortcutError(ShortcutError::Kind::reserved));
        }
    }
    return {};
}

std::string Shortcut::display() const {
    std::string text;
    // The fixed order makes the text canonical whatever order was typed: "shift+ctrl+a" displays
    // as "Ctrl+Shift+A".
    constexpr std::pair<Modifier, std::string_view> order[] = {
        {Modifier::ctrl, "Ctrl+"},
        {Modifier::alt, "Alt+"},
        {Modifier::shift, "Shift+"},
        {Modifier::win, "Win+"},
    };
    for (const auto& [modifier, name] : order) {
        if (modifiers.has(modifier)) {
            text += name;
        }
    }
    text += key.display();
    return text;
}

tl::expected<Shortcut, ShortcutError> parse_shortcut(std::string_view text) {
    const std::string_view trimmed = unicode::trim(text);
    // Text that is only white space counts as empty.
    if (trimmed.empty()) {
        return tl::unexpected(ShortcutError(ShortcutError::Kind::empty));
    }
    std::optional<ShortcutKey> key;
    Modifiers modifiers;
    std::string_view rest = trimmed;
    // Each pass takes the text up to the next '+'. An empty piece, as in "Ctrl++A" or a trailing
    // "Ctrl+", is reported as unknown_key("+"), so '+' itself can never be a key. A modifier after
    // the key is accepted: "A+Ctrl" parses like "Ctrl+A".
    while (true) {
        const std::size_t plus = rest.find('+');
        const std::string_view piece = unicode::trim(rest.substr(0, plus));
        if (piece.empty()) {
            return tl::unexpected(ShortcutError::unknown_key("+"));
        }
        if (std::optional<Modifier> modifier = modifier_named(piece)) {
            // A repeated modifier is absorbed by the OR, so "Ctrl+Ctrl+A" gives Ctrl+A.
            modifiers = modifiers | *modifier;
        } else if (std::optional<ShortcutKey> named = key_named(piece)) {
            // A second key fails at once, before any later piece is looked at.
            if (key) {
                return tl::unexpected(ShortcutError(ShortcutError::Kind::two_keys));
            }
            key = named;
        } else {
            return tl::unexpected(ShortcutError::unknown_key(std::string(piece)));
        }
        if (plus == std::string_view::npos) {
            break;
        }
        // plus + 1 also drops the '+' itself.
        rest.remove_prefix(plus + 1);
    }
    // Modifiers alone, such as "Ctrl+Alt", end up here.
    if (!key) {
        return tl::unexpected(ShortcutError(ShortcutError::Kind::no_key));
    }
    // The result has not passed check_allowed; callers must apply it themselves.
    return Shortcut{*key, modifiers};
}

}  // namespace nurvo::config
