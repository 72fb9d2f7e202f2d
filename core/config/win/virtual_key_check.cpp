// Compile-time proof that the shortcut key codes and modifier bits are the values of the Windows
// headers. Letters and digits have no VK_ names: their codes are the ASCII codes.
#include <windows.h>

#include <array>

#include "core/config/shortcut.h"

namespace nurvo::config {
namespace {

using Kind = ShortcutKey::Kind;

// A shortcut key paired with the Windows virtual-key code for it.
struct KnownCode {
    ShortcutKey key;
    unsigned code;
};

// The declared size must match the rows: 24 function keys, 10 numpad keys, 18 named keys and 11
// punctuation keys make 63.
constexpr std::array<KnownCode, 63> windows_codes = {{
    {ShortcutKey::f(1), VK_F1},
    {ShortcutKey::f(2), VK_F2},
    {ShortcutKey::f(3), VK_F3},
    {ShortcutKey::f(4), VK_F4},
    {ShortcutKey::f(5), VK_F5},
    {ShortcutKey::f(6), VK_F6},
    {ShortcutKey::f(7), VK_F7},
    {ShortcutKey::f(8), VK_F8},
    {ShortcutKey::f(9), VK_F9},
    {ShortcutKey::f(10), VK_F10},
    {ShortcutKey::f(11), VK_F11},
    {ShortcutKey::f(12), VK_F12},
    {ShortcutKey::f(13), VK_F13},
    {ShortcutKey::f(14), VK_F14},
    {ShortcutKey::f(15), VK_F15},
    {ShortcutKey::f(16), VK_F16},
    {ShortcutKey::f(17), VK_F17},
    {ShortcutKey::f(18), VK_F18},
    {ShortcutKey::f(19), VK_F19},
    {ShortcutKey::f(20), VK_F20},
    {ShortcutKey::f(21), VK_F21},
    {ShortcutKey::f(22), VK_F22},
    {ShortcutKey::f(23), VK_F23},
    {ShortcutKey::f(24), VK_F24},
    {ShortcutKey::numpad(0), VK_NUMPAD0},
    {ShortcutKey::numpad(1), VK_NUMPAD1},
    {ShortcutKey::numpad(2), VK_NUMPAD2},
    {ShortcutKey::numpad(3), VK_NUMPAD3},
    {ShortcutKey::numpad(4), VK_NUMPAD4},
    {ShortcutKey::numpad(5), VK_NUMPAD5},
    {ShortcutKey::numpad(6), VK_NUMPAD6},
    {ShortcutKey::numpad(7), VK_NUMPAD7},
    {ShortcutKey::numpad(8), VK_NUMPAD8},
    {ShortcutKey::numpad(9), VK_NUMPAD9},
    {ShortcutKey::named(Kind::space), VK_SPACE},
    {ShortcutKey::named(Kind::tab), VK_TAB},
    {ShortcutKey::named(Kind::enter), VK_RETURN},
    {ShortcutKey::named(Kind::esc), VK_ESCAPE},
    {ShortcutKey::named(Kind::backspace), VK_BACK},
    {ShortcutKey::named(Kind::insert), VK_INSERT},
    {ShortcutKey::named(Kind::delete_key), VK_DELETE},
    {ShortcutKey::named(Kind::home), VK_HOME},
    {ShortcutKey::named(Kind::end), VK_END},
    {ShortcutKey::named(Kind::page_up), VK_PRIOR},
    {ShortcutKey::named(Kind::page_down), VK_NEXT},
    {ShortcutKey::named(Kind::left), VK_LEFT},
    {ShortcutKey::named(Kind::up), VK_UP},
    {ShortcutKey::named(Kind::right), VK_RIGHT},
    {ShortcutKey::named(Kind::down), VK_DOWN},
    {ShortcutKey::named(Kind::print_screen), VK_SNAPSHOT},
    {ShortcutKey::named(Kind::pause), VK_PAUSE},
    {ShortcutKey::named(Kind::scroll_lock), VK_SCROLL},
    {ShortcutKey::punct('\''), VK_OEM_7},
    {ShortcutKey::punct(','), VK_OEM_COMMA},
    {ShortcutKey::punct('-'), VK_OEM_MINUS},
    {ShortcutKey::punct('.'), VK_OEM_PERIOD},
    {ShortcutKey::punct('/'), VK_OEM_2},
    {ShortcutKey::punct(';'), VK_OEM_1},
    {ShortcutKey::punct('='), VK_OEM_PLUS},
    {ShortcutKey::punct('['), VK_OEM_4},
    {ShortcutKey::punct('\\'), VK_OEM_5},
    {ShortcutKey::punct(']'), VK_OEM_6},
    {ShortcutKey::punct('`'), VK_OEM_3},
}};

// Evaluated only at compile time through static_assert, so any mismatch stops the build instead of
// reaching run time.
constexpr bool all_codes_match() {
    for (const KnownCode& known : windows_codes) {
        if (known.key.virtual_key_code() != known.code) {
            return false;
        }
    }
    // Only uppercase letters are checked; for them the code is the character's value, so 'S' maps
    // to 83.
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (ShortcutKey::letter(c).virtual_key_code() != static_cast<unsigned>(c)) {
            return false;
        }
    }
    // Digit n maps to '0' + n, so digit(7) maps to 55. The counter is wide enough to reach 10 and
    // end the loop.
    for (std::uint8_t n = 0; n <= 9; ++n) {
        if (ShortcutKey::digit(n).virtual_key_code() != static_cast<unsigned>('0' + n)) {
            return false;
        }
    }
    return true;
}

// Every punctuation key is in the table above.
constexpr bool every_punct_listed() {
    // Adding a punctuation character to ShortcutKey without a row in the table fails this check
    // and breaks the build.
    for (char c : ShortcutKey::punct_characters) {
        bool found = false;
        for (const KnownCode& known : windows_codes) {
            found = found || known.key == ShortcutKey::punct(c);
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

static_assert(all_codes_match());
static_assert(every_punct_listed());
// The modifier enum's values are the RegisterHotKey flag bits, so they can be passed on unchanged.
static_assert(static_cast<unsigned>(Modifier::alt) == MOD_ALT);
static_assert(static_cast<unsigned>(Modifier::ctrl) == MOD_CONTROL);
static_assert(static_cast<unsigned>(Modifier::shift) == MOD_SHIFT);
static_assert(static_cast<unsigned>(Modifier::win) == MOD_WIN);
static_assert(modifier_no_repeat == MOD_NOREPEAT);
// to_virtual_key ORs MOD_NOREPEAT into the modifier bits and uses the letter's code, so
// Ctrl+Shift+S gives MOD_NOREPEAT|MOD_CONTROL|MOD_SHIFT with the code 'S'.
static_assert(Shortcut{ShortcutKey::letter('S'), Modifier::ctrl | Modifier::shift}
                  .to_virtual_key() == VirtualKey{MOD_NOREPEAT | MOD_CONTROL | MOD_SHIFT, 'S'});

}  // namespace
}  // namespace nurvo::config
