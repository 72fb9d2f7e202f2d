/*
 * Tests parse_shortcut and the Shortcut and ShortcutError values it produces. The parser reads a
 * text as '+'-joined pieces, matches each piece case-insensitively to a modifier or a single key,
 * and reports the first piece that fails. display writes the canonical form, check_allowed refuses
 * bare keys and reserved combinations, and to_virtual_key gives the flags and code used to
 * register the shortcut. The last tests enumerate every key with every modifier set, checking that
 * codes are distinct and that canonical texts parse back unchanged.
 */
#include "core/config/shortcut.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace nurvo::config {
namespace {

using Kind = ShortcutKey::Kind;
using ErrorKind = ShortcutError::Kind;

// Takes the modifiers first, the reverse of Shortcut's member order, so the tables read like the
// texts they parse.
Shortcut shortcut(Modifiers modifiers, ShortcutKey key) {
    return Shortcut{key, modifiers};
}

// Every key of every variant with every payload.
std::vector<ShortcutKey> every_key() {
    std::vector<ShortcutKey> keys;
    // Letters are stored in upper case; the parser maps lower-case input onto them, as ctrl+f
    // giving Ctrl+F shows.
    for (char c = 'A'; c <= 'Z'; ++c) {
        keys.push_back(ShortcutKey::letter(c));
    }
    for (std::uint8_t n = 0; n <= 9; ++n) {
        keys.push_back(ShortcutKey::digit(n));
        keys.push_back(ShortcutKey::numpad(n));
    }
    // F1 to F24. The error cases show the parser rejecting F0 and F25.
    for (std::uint8_t n = 1; n <= 24; ++n) {
        keys.push_back(ShortcutKey::f(n));
    }
    // Relies on the Kind enumerators from space to scroll_lock being numbered without gaps, so
    // each named key is produced exactly once.
    for (unsigned k = static_cast<unsigned>(Kind::space);
         k <= static_cast<unsigned>(Kind::scroll_lock); ++k) {
        keys.push_back(ShortcutKey::named(static_cast<Kind>(k)));
    }
    for (char c : ShortcutKey::punct_characters) {
        keys.push_back(ShortcutKey::punct(c));
    }
    return keys;
}

TEST(ParseShortcut, AcceptsAliasesCaseAndSpacing) {
    struct Case {
        std::string_view text;
        Shortcut expected;
        std::string_view canonical;
    };
    // Modifiers always display in the order Ctrl, Alt, Shift, Win, whatever their input order, and
    // repeats collapse. Leading zeros in F and Num numbers are dropped. So win+ctrl+x displays as
    // Ctrl+Win+X, and num07 as Num7.
    const Case cases[] = {
        {"alt + f10 ", shortcut(Modifier::alt, ShortcutKey::f(10)), "Alt+F10"},
        {" \t alt + f10", shortcut(Modifier::alt, ShortcutKey::f(10)), "Alt+F10"},
        {"win+ctrl+x", shortcut(Modifier::ctrl | Modifier::win, ShortcutKey::letter('X')),
         "Ctrl+Win+X"},
        {"Ctrl+Ctrl+K", shortcut(Modifier::ctrl, ShortcutKey::letter('K')), "Ctrl+K"},
        {"ctrl+f", shortcut(Modifier::ctrl, ShortcutKey::letter('F')), "Ctrl+F"},
        {"OPTION+CTL+control+Shift+windows+pgup",
         shortcut(Modifier::alt | Modifier::ctrl | Modifier::shift | Modifier::win,
                  ShortcutKey::named(Kind::page_up)),
         "Ctrl+Alt+Shift+Win+PageUp"},
        {"cmd+super+META+a", shortcut(Modifier::win, ShortcutKey::letter('A')), "Win+A"},
        {"Ctrl+Return", shortcut(Modifier::ctrl, ShortcutKey::named(Kind::enter)), "Ctrl+Enter"},
        {"Ctrl+escape", shortcut(Modifier::ctrl, ShortcutKey::named(Kind::esc)), "Ctrl+Esc"},
        {"Ctrl+ins", shortcut(Modifier::ctrl, ShortcutKey::named(Kind::insert)), "Ctrl+Insert"},
        {"Ctrl+Alt+Del",
         shortcut(Modifier::ctrl | Modifier::alt, ShortcutKey::named(Kind::delete_key)),
         "Ctrl+Alt+Delete"},
        {"Alt+pgdn", shortcut(Modifier::alt, ShortcutKey::named(Kind::page_down)), "Alt+PageDown"},
        {"Alt+PrtSc", shortcut(Modifier::alt, ShortcutKey::named(Kind::print_screen)),
         "Alt+PrintScreen"},
        {"Alt+print", shortcut(Modifier::alt, ShortcutKey::named(Kind::print_screen)),
         "Alt+PrintScreen"},
        {"break", shortcut({}, ShortcutKey::named(Kind::pause)), "Pause"},
        {"scrolllock", shortcut({}, ShortcutKey::named(Kind::scroll_lock)), "ScrollLock"},
        {"Ctrl+NUMPAD7", shortcut(Modifier::ctrl, ShortcutKey::numpad(7)), "Ctrl+Num7"},
        {"Ctrl+num07", shortcut(Modifier::ctrl, ShortcutKey::numpad(7)), "Ctrl+Num7"},
        {"Ctrl+Num0007", shortcut(Modifier::ctrl, ShortcutKey::numpad(7)), "Ctrl+Num7"},
        {"Ctrl+numpad000", shortcut(Modifier::ctrl, ShortcutKey::numpad(0)), "Ctrl+Num0"},
        {"F01", shortcut({}, ShortcutKey::f(1)), "F1"},
        {"F0001", shortcut({}, ShortcutKey::f(1)), "F1"},
        {"f24", shortcut({}, ShortcutKey::f(24)), "F24"},
        {"Alt+F", shortcut(Modifier::alt, ShortcutKey::letter('F')), "Alt+F"},
        {"Ctrl+\\", shortcut(Modifier::ctrl, ShortcutKey::punct('\\')), "Ctrl+\\"},
        {"Ctrl+'", shortcut(Modifier::ctrl, ShortcutKey::punct('\'')), "Ctrl+'"},
        {"Ctrl+7", shortcut(Modifier::ctrl, ShortcutKey::digit(7)), "Ctrl+7"},
        {"\xE3\x80\x80"
         "Alt+M\xE2\x80\x83",
         shortcut(Modifier::alt, ShortcutKey::letter('M')), "Alt+M"},
        {"Alt+\xC2\xA0M", shortcut(Modifier::alt, ShortcutKey::letter('M')), "Alt+M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        // The last two cases show some non-ASCII byte sequences being trimmed like white space,
        // both around the whole text and beside a piece.
        auto parsed = parse_shortcut(c.text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(parsed->display(), c.canonical);
    }
}

TEST(ParseShortcut, ReportsTheFirstFailingPiece) {
    struct Case {
        std::string_view text;
        ShortcutError expected;
    };
    // Pieces are checked left to right and the first failure wins. Foo+A+B reports the unknown
    // Foo, while A+B+Foo fails at B as a second key before Foo is reached. An unknown key keeps
    // its own case but loses surrounding spaces, so Ctrl+ fOO gives fOO, while inner spaces stay,
    // as in Num 7. An empty piece is reported as "+", and F+1 reads as the letter F plus the digit
    // 1.
    const Case cases[] = {
        {"", ErrorKind::empty},
        {"   ", ErrorKind::empty},
        {"\xE3\x80\x80\t", ErrorKind::empty},
        {"Ctrl", ErrorKind::no_key},
        {"Ctrl+Alt+Shift", ErrorKind::no_key},
        {"A+B", ErrorKind::two_keys},
        {"Ctrl+A+B", ErrorKind::two_keys},
        {"A+B+Foo", ErrorKind::two_keys},
        {"A+A", ErrorKind::two_keys},
        {"Ctrl+Foo", ShortcutError::unknown_key("Foo")},
        {"Foo+A+B", ShortcutError::unknown_key("Foo")},
        {"Ctrl+ fOO ", ShortcutError::unknown_key("fOO")},
        {"Ctrl+\xC3\xA9", ShortcutError::unknown_key("\xC3\xA9")},
        {"Ctrl+F25", ShortcutError::unknown_key("F25")},
        {"F0", ShortcutError::unknown_key("F0")},
        {"F256", ShortcutError::unknown_key("F256")},
        {"F+1", ErrorKind::two_keys},
        {"F-1", ShortcutError::unknown_key("F-1")},
        {"Ctrl+Num10", ShortcutError::unknown_key("Num10")},
        {"Ctrl+Num", ShortcutError::unknown_key("Num")},
        {"Ctrl+NumLock", ShortcutError::unknown_key("NumLock")},
        {"Ctrl+Numpad", ShortcutError::unknown_key("Numpad")},
        {"Ctrl+Num256", ShortcutError::unknown_key("Num256")},
        {"Ctrl+Num 7", ShortcutError::unknown_key("Num 7")},
        {"Ctrl+", ShortcutError::unknown_key("+")},
        {"+A", ShortcutError::unknown_key("+")},
        {"Ctrl++A", ShortcutError::unknown_key("+")},
        {"Ctrl+ +A", ShortcutError::unknown_key("+")},
        {"+", ShortcutError::unknown_key("+")},
        {"Ctrl+!", ShortcutError::unknown_key("!")},
        {"Ctrl+Space Bar", ShortcutError::unknown_key("Space Bar")},
        // The Kelvin sign folds to K in Unicode, not in ASCII.
        {"Ctrl+\xE2\x84\xAA", ShortcutError::unknown_key("\xE2\x84\xAA")},
        {"\xC5\xBFhift+A", ShortcutError::unknown_key("\xC5\xBFhift")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        auto parsed = parse_shortcut(c.text);
        ASSERT_FALSE(parsed.has_value()) << parsed->display();
        EXPECT_EQ(parsed.error(), c.expected) << parsed.error().display();
    }
}

TEST(ShortcutError, Texts) {
    EXPECT_EQ(ShortcutError(ErrorKind::empty).display(), "empty shortcut");
    EXPECT_EQ(ShortcutError::unknown_key("Foo").display(), "unknown key 'Foo'");
    EXPECT_EQ(ShortcutError(ErrorKind::no_key).display(),
              "a shortcut needs a key besides the modifiers");
    EXPECT_EQ(ShortcutError(ErrorKind::two_keys).display(),
              "a shortcut can only have one non-modifier key");
    // This is the same reason the settings loader puts into its hot-key repair warnings.
    EXPECT_EQ(ShortcutError(ErrorKind::needs_modifier).display(),
              "add Ctrl, Alt, Shift or Win to this key");
    // Windows keeps its own shortcuts; on Linux the desktop does.
#if defined(_WIN32)
    EXPECT_EQ(ShortcutError(ErrorKind::reserved).display(),
              "this shortcut is reserved by Windows or games");
#else
    EXPECT_EQ(ShortcutError(ErrorKind::reserved).display(),
              "this shortcut is reserved by the desktop or games");
#endif
}

TEST(CheckAllowed, FirstRuleThatAppliesDecides) {
    struct Case {
        std::string_view text;
        std::optional<ErrorKind> refusal;
    };
    // Among these cases, bare keys pass only for F13 to F24, Pause and ScrollLock. Shift alone
    // counts as a modifier for F keys but not for letters, Space, Pause or Num keys. The reserved
    // check compares the whole modifier set: Ctrl+Shift+Esc is refused but Ctrl+Alt+Shift+Esc
    // passes, and Win+R passes while Alt+Win+R is refused.
    const Case cases[] = {
        {"F13", std::nullopt},
        {"Shift+F13", std::nullopt},
        {"F24", std::nullopt},
        {"Alt+F24", std::nullopt},
        {"Shift+F1", std::nullopt},
        {"Shift+F5", std::nullopt},
        {"Pause", std::nullopt},
        {"ScrollLock", std::nullopt},
        {"F5", ErrorKind::needs_modifier},
        {"F12", ErrorKind::needs_modifier},
        {"A", ErrorKind::needs_modifier},
        {"Shift+A", ErrorKind::needs_modifier},
        {"Shift+Space", ErrorKind::needs_modifier},
        {"Shift+Pause", ErrorKind::needs_modifier},
        {"Shift+Num1", ErrorKind::needs_modifier},
        {"Alt+F4", ErrorKind::reserved},
        {"Alt+Tab", ErrorKind::reserved},
        {"Alt+Enter", ErrorKind::reserved},
        {"Alt+Esc", ErrorKind::reserved},
        {"Ctrl+Esc", ErrorKind::reserved},
        {"Ctrl+Shift+Esc", ErrorKind::reserved},
        {"Ctrl+Alt+Del", ErrorKind::reserved},
        {"Win+d", ErrorKind::reserved},
        {"Win+L", ErrorKind::reserved},
        {"Win+G", ErrorKind::reserved},
        {"Win+Tab", ErrorKind::reserved},
        {"Alt+Win+R", ErrorKind::reserved},
        {"Ctrl+Alt+Shift+Esc", std::nullopt},
        {"Ctrl+Win+D", std::nullopt},
        {"Alt+Shift+F4", std::nullopt},
        {"Ctrl+F4", std::nullopt},
        {"Win+R", std::nullopt},
        {"Alt+F10", std::nullopt},
        {"Alt+M", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        auto parsed = parse_shortcut(c.text);
        ASSERT_TRUE(parsed.has_value());
        // On refusal, check_allowed gives an error whose kind names the rule that applied.
        auto allowed = parsed->check_allowed();
        if (c.refusal) {
            ASSERT_FALSE(allowed.has_value());
            EXPECT_EQ(allowed.error().kind(), *c.refusal);
        } else {
            EXPECT_TRUE(allowed.has_value()) << allowed.error().display();
        }
    }
}

TEST(ToVirtualKey, FlagsAndCodes) {
    // The braced VirtualKey is wrapped in parentheses because its comma would otherwise split the
    // EXPECT_EQ macro arguments. In these cases the flags share 0x4000 and add 1 for Alt, 2 for
    // Ctrl, 4 for Shift and 8 for Win, so Ctrl+Shift gives 0x4006 and all four give 0x400F.
    EXPECT_EQ(parse_shortcut("Ctrl+'")->to_virtual_key(), (VirtualKey{0x4002, 0xDE}));
    EXPECT_EQ(parse_shortcut("Alt+F24")->to_virtual_key(), (VirtualKey{0x4001, 0x87}));
    // Letter and digit codes equal their ASCII character: S is 0x53 and 0 is 0x30. F keys count up
    // from F1 at 0x70, so F24 is 0x70 + 23 = 0x87.
    EXPECT_EQ(parse_shortcut("Ctrl+Shift+S")->to_virtual_key(), (VirtualKey{0x4006, 0x53}));
    EXPECT_EQ(parse_shortcut("Ctrl+Alt+Shift+Win+ScrollLock")->to_virtual_key(),
              (VirtualKey{0x400F, 0x91}));
    EXPECT_EQ(parse_shortcut("Pause")->to_virtual_key(), (VirtualKey{0x4000, 0x13}));
    EXPECT_EQ(parse_shortcut("Win+Num9")->to_virtual_key(), (VirtualKey{0x4008, 0x69}));
    EXPECT_EQ(parse_shortcut("Alt+F1")->to_virtual_key(), (VirtualKey{0x4001, 0x70}));
    EXPECT_EQ(parse_shortcut("Alt+0")->to_virtual_key(), (VirtualKey{0x4001, 0x30}));
    EXPECT_EQ(parse_shortcut("Alt+`")->to_virtual_key(), (VirtualKey{0x4001, 0xC0}));
}

// Every key code is distinct, so no two keys register as the same hot key.
TEST(ToVirtualKey, EveryKeyHasItsOwnCode) {
    std::vector<std::uint32_t> codes;
    for (const ShortcutKey& key : every_key()) {
        codes.push_back(key.virtual_key_code());
        // Each code must be non-zero as well as unique.
        EXPECT_NE(codes.back(), 0u) << key.display();
    }
    // After sorting, equal codes sit side by side, so adjacent_find returning end proves all the
    // codes are distinct.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
}

// For every key variant and payload and every modifier set, the canonical text parses back to the
// same shortcut; so does its lower-case form.
TEST(Display, EveryShortcutSurvivesParsingItsCanonicalText) {
    const std::vector<ShortcutKey> keys = every_key();
    // Pins the total at 99: letters, digits, numpad digits, F keys, then 18 named and 11
    // punctuation keys.
    ASSERT_EQ(keys.size(), 26u + 10 + 10 + 24 + 18 + 11);
    for (const ShortcutKey& key : keys) {
        // bits takes every value below modifier_set_count, each read as a Modifiers bit set, so
        // every modifier combination is tried.
        for (unsigned bits = 0; bits < modifier_set_count; ++bits) {
            const Shortcut original{key, Modifiers(static_cast<std::uint8_t>(bits))};
            const std::string text = original.display();
            auto parsed = parse_shortcut(text);
            ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().display();
            ASSERT_EQ(*parsed, original) << text;
            std::string lower = text;
            for (char& c : lower) {
                // ASCII-only lower-casing: adding 32 maps A to Z onto a to z and leaves digits,
                // punctuation and + untouched.
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            }
            ASSERT_EQ(parse_shortcut(lower), original) << lower;
        }
    }
}

}  // namespace
}  // namespace nurvo::config
