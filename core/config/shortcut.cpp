#include "core/config/shortcut.h"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/support/white_space.h"

namespace nurvo::config {
namespace {

using Kind = ShortcutKey::Kind;

char ascii_upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Compares ignoring the letter case of ASCII letters only; every other byte must be equal.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper_name) noexcept {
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

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view upper_name) noexcept {
    return text.size() >= upper_name.size() &&
           equals_ignoring_ascii_case(text.substr(0, upper_name.size()), upper_name);
}

struct NamedModifier {
    std::string_view name;
    Modifier modifier;
};

constexpr std::array<NamedModifier, 11> modifier_names = {{
    {"ALT", Modifier::Alt},
    {"OPTION", Modifier::Alt},
    {"CTRL", Modifier::Ctrl},
    {"CTL", Modifier::Ctrl},
    {"CONTROL", Modifier::Ctrl},
    {"SHIFT", Modifier::Shift},
    {"WIN", Modifier::Win},
    {"WINDOWS", Modifier::Win},
    {"CMD", Modifier::Win},
    {"SUPER", Modifier::Win},
    {"META", Modifier::Win},
}};

struct NamedKey {
    std::string_view name;
    Kind kind;
};

constexpr std::array<NamedKey, 27> key_names = {{
    {"SPACE", Kind::Space},
    {"TAB", Kind::Tab},
    {"ENTER", Kind::Enter},
    {"RETURN", Kind::Enter},
    {"ESC", Kind::Esc},
    {"ESCAPE", Kind::Esc},
    {"BACKSPACE", Kind::Backspace},
    {"INS", Kind::Insert},
    {"INSERT", Kind::Insert},
    {"DEL", Kind::Delete},
    {"DELETE", Kind::Delete},
    {"HOME", Kind::Home},
    {"END", Kind::End},
    {"PGUP", Kind::PageUp},
    {"PAGEUP", Kind::PageUp},
    {"PGDN", Kind::PageDown},
    {"PAGEDOWN", Kind::PageDown},
    {"LEFT", Kind::Left},
    {"UP", Kind::Up},
    {"RIGHT", Kind::Right},
    {"DOWN", Kind::Down},
    {"PRTSC", Kind::PrintScreen},
    {"PRINT", Kind::PrintScreen},
    {"PRINTSCREEN", Kind::PrintScreen},
    {"PAUSE", Kind::Pause},
    {"BREAK", Kind::Pause},
    {"SCROLLLOCK", Kind::ScrollLock},
}};

// Canonical names of the variants without payload, indexed by kind.
constexpr std::array<std::string_view, ShortcutKey::kind_count> canonical_names = {
    "",           "",          "",       "",       "Space", "Tab",         "Enter",
    "Esc",        "Backspace", "Insert", "Delete", "Home",  "End",         "PageUp",
    "PageDown",   "Left",      "Up",     "Right",  "Down",  "PrintScreen", "Pause",
    "ScrollLock", "",
};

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
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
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
    if (piece.size() > 1 && ascii_upper(piece.front()) == 'F') {
        std::optional<std::uint8_t> n = small_number(piece.substr(1));
        if (n && *n >= 1 && *n <= 24) {
            return ShortcutKey::f(*n);
        }
        return std::nullopt;
    }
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

constexpr std::array<Reserved, 12> reserved_shortcuts = {{
    {Modifier::Alt, ShortcutKey::f(4)},
    {Modifier::Alt, ShortcutKey::named(Kind::Tab)},
    {Modifier::Alt, ShortcutKey::named(Kind::Enter)},
    {Modifier::Alt, ShortcutKey::named(Kind::Esc)},
    {Modifier::Ctrl, ShortcutKey::named(Kind::Esc)},
    {Modifier::Ctrl | Modifier::Shift, ShortcutKey::named(Kind::Esc)},
    {Modifier::Ctrl | Modifier::Alt, ShortcutKey::named(Kind::Delete)},
    {Modifier::Win, ShortcutKey::letter('D')},
    {Modifier::Win, ShortcutKey::letter('L')},
    {Modifier::Win, ShortcutKey::letter('G')},
    {Modifier::Win, ShortcutKey::named(Kind::Tab)},
    {Modifier::Alt | Modifier::Win, ShortcutKey::letter('R')},
}};

}  // namespace

std::string ShortcutKey::display() const {
    switch (kind_) {
        case Kind::Letter:
        case Kind::Punct:
            return std::string(1, character());
        case Kind::Digit:
            return std::to_string(number());
        case Kind::F:
            return fmt::format("F{}", number());
        case Kind::Numpad:
            return fmt::format("Num{}", number());
        default:
            return std::string(canonical_names[static_cast<std::size_t>(kind_)]);
    }
}

std::string ShortcutError::display() const {
    switch (kind_) {
        case Kind::Empty:
            return "empty shortcut";
        case Kind::UnknownKey:
            return fmt::format("unknown key '{}'", piece_);
        case Kind::NoKey:
            return "a shortcut needs a key besides the modifiers";
        case Kind::TwoKeys:
            return "a shortcut can only have one non-modifier key";
        case Kind::NeedsModifier:
            return "add Ctrl, Alt, Shift or Win to this key";
        case Kind::Reserved:
            return "this shortcut is reserved by Windows or games";
    }
    return {};
}

tl::expected<void, ShortcutError> Shortcut::check_allowed() const {
    if (key.kind() == Kind::F && key.number() >= 13) {
        return {};
    }
    if (modifiers.empty()) {
        if (key.kind() == Kind::Pause || key.kind() == Kind::ScrollLock) {
            return {};
        }
        return tl::unexpected(ShortcutError(ShortcutError::Kind::NeedsModifier));
    }
    if (modifiers == Modifiers(Modifier::Shift) && key.kind() != Kind::F) {
        return tl::unexpected(ShortcutError(ShortcutError::Kind::NeedsModifier));
    }
    for (const Reserved& reserved : reserved_shortcuts) {
        if (reserved.modifiers == modifiers && reserved.key == key) {
            return tl::unexpected(ShortcutError(ShortcutError::Kind::Reserved));
        }
    }
    return {};
}

std::string Shortcut::display() const {
    std::string text;
    constexpr std::pair<Modifier, std::string_view> order[] = {
        {Modifier::Ctrl, "Ctrl+"},
        {Modifier::Alt, "Alt+"},
        {Modifier::Shift, "Shift+"},
        {Modifier::Win, "Win+"},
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
    if (trimmed.empty()) {
        return tl::unexpected(ShortcutError(ShortcutError::Kind::Empty));
    }
    std::optional<ShortcutKey> key;
    Modifiers modifiers;
    std::string_view rest = trimmed;
    while (true) {
        const std::size_t plus = rest.find('+');
        const std::string_view piece = unicode::trim(rest.substr(0, plus));
        if (piece.empty()) {
            return tl::unexpected(ShortcutError::unknown_key("+"));
        }
        if (std::optional<Modifier> modifier = modifier_named(piece)) {
            modifiers = modifiers | *modifier;
        } else if (std::optional<ShortcutKey> named = key_named(piece)) {
            if (key) {
                return tl::unexpected(ShortcutError(ShortcutError::Kind::TwoKeys));
            }
            key = named;
        } else {
            return tl::unexpected(ShortcutError::unknown_key(std::string(piece)));
        }
        if (plus == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(plus + 1);
    }
    if (!key) {
        return tl::unexpected(ShortcutError(ShortcutError::Kind::NoKey));
    }
    return Shortcut{*key, modifiers};
}

}  // namespace nurvo::config
